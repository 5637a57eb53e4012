// Loaded only into the private GNOME Shell of the end-to-end tests (GNOME Shell 44 and earlier).
// The tests' scripts reach the shell's main module as global._testMain.
function init() {}
function enable() { global._testMain = imports.ui.main; global.context.unsafe_mode = true; }
function disable() { global.context.unsafe_mode = false; delete global._testMain; }
