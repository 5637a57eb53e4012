// Loaded only into the private GNOME Shell of the end-to-end tests (GNOME Shell 45 and later,
// which load extensions as ES modules; extension-43.js is the same for earlier ones). The
// tests' scripts reach the shell's main module as global._testMain: from GNOME Shell 45 on
// there is no imports.ui.main.
import {Extension} from 'resource:///org/gnome/shell/extensions/extension.js';
import * as Main from 'resource:///org/gnome/shell/ui/main.js';

export default class TestAccess extends Extension {
  enable() {
    global._testMain = Main;
    global.context.unsafe_mode = true;
  }

  disable() {
    global.context.unsafe_mode = false;
    delete global._testMain;
  }
}
