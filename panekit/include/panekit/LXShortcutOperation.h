#pragma once
// LXShortcutOperation: desktop entries (".desktop" files) for programs, in
// program groups of the applications menu (folders under
// $XDG_DATA_HOME/applications/), on the desktop (the XDG desktop folder)
// or in any folder. Names of groups and links are outside input: each
// must be one path component. Deleted groups and links go to the trash.
// The desktop keeps no hotkeys for entries and needs no change notices,
// so hotkeys and show commands are accepted and not kept.

#include "panekit/LXString.h"

class PANEKIT_API LXShortcutOperation {
public:
    // Special folders by their Windows numbers.
    enum Folder { StartMenu = 11,
                  Desktop = 16,
                  CommonPrograms = 23,
                  CommonDesktop = 25,
                  AppData = 26 };

    // The current group becomes the desktop folder; 1.
    int GetDeskTopGroup();
    // The group folder (an existing one will do) becomes current; 1, or 0
    // for a refused name or a folder that could not be made.
    int CreateGroup(const char16_t* group);
    // The group becomes current and goes to the trash with its contents.
    void DeleteGroup(const char16_t* group);
    // "<current group>/<link>.desktop" starting the target; 1 or 0.
    int CreateItem(const char16_t* target, const char16_t* link);
    // Moves the file to the trash; the caller's text is cut at its last '/'.
    void DeleteItem(char16_t* path);
    // The applications menu folder into a buffer of 260 units.
    void GetMenuStartPath(char16_t* out);
    static int GetIEQuickLaunchPath(char16_t* out, int size);
    // The folder of the number into a buffer of 260 units; 1, or 0 for a
    // folder without a counterpart here.
    static int GetSpecialPath(char16_t* out, int folder);
    // An entry in the folder starting the target (this program without
    // one; a second path replaces it), named by the link name or else by
    // the target's file name; 1 when written.
    int CreateFileShortcut(const char16_t* target, const char16_t* folder, const char16_t* link,
                           const char16_t* secondPath, unsigned hotkey, const char16_t* description, int showCommand);
    // "<desktop>/<link>.desktop" starting the target in the target's folder.
    static int CreateDesktopShotCut(const char16_t* link, const char16_t* target);

    const LXString& CurrentGroup() const { return group_; }

private:
    LXString group_;
};
