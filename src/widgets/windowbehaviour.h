#pragma once

// The behaviour every window of the application shares, watched from the application
// object: modal dialogs in front with the keyboard (ModalFront), the keyboard handed back
// when a dialog closes (DialogFocus), an Esc press meant for an open pop-up
// (PopupEscape), and a window opening with the keyboard in its first text field, with Tab
// leaving its lists (WindowKeyboard). The windowed start installs it before its first
// window; a test that stands for it installs it through the same call. Main thread.
class WindowBehaviour
{
public:
    // Installs the four filters on the application object, once per application; later
    // calls, and calls before the application object exists, do nothing.
    static void install();
};
