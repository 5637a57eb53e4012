// Loaded only into the private GNOME Shell of the end-to-end tests.
function init() {}
function enable() { global.context.unsafe_mode = true; }
function disable() { global.context.unsafe_mode = false; }
