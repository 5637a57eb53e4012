// Loaded only into the private GNOME Shell of the end-to-end tests (GNOME Shell 45 and later,
// which load extensions as ES modules; extension-43.js is the same for earlier ones).
import {Extension} from 'resource:///org/gnome/shell/extensions/extension.js';

export default class TestAccess extends Extension {
  enable() { global.context.unsafe_mode = true; }
  disable() { global.context.unsafe_mode = false; }
}
