// Loaded only into the private GNOME Shell of the end-to-end tests (GNOME Shell 44 and earlier).
function init() {}
function enable() { global.context.unsafe_mode = true; }
function disable() { global.context.unsafe_mode = false; }
