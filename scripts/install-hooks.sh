#!/usr/bin/env bash
# Sets this clone up for commit messages in the project's form: git's message template
# (.gitmessage) and the commit-msg hook, a link to scripts/commit-msg so that it follows the
# checked-out script. Run it again after moving the clone.
# Exit status: 0 when set up, 1 when another commit-msg hook is in the way (left as it is).
set -euo pipefail
cd "$(dirname "$0")/.."

hooks=$(git rev-parse --git-path hooks)
hook=$hooks/commit-msg
script=$PWD/scripts/commit-msg
if [[ -e $hook || -L $hook ]] && [[ $(readlink -f "$hook") != "$(readlink -f "$script")" ]]; then
  echo "install-hooks: $hook is another hook; move it away and run this again" >&2
  exit 1
fi
git config commit.template .gitmessage
mkdir -p "$hooks"
ln -sfn "$script" "$hook"
echo "install-hooks: message template .gitmessage, commit-msg hook $hook"
