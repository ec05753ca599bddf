// Resource ids of the Windows program: shared by velkor.rc and the code
// that loads the dialogs, the icon and the strings. Plain macros, so that
// the resource compiler reads this file too.
#pragma once

// Icon of the window class and the notification area: velkor.ico, drawn
// from velkor.mvg at 16 to 256 pixels when the program is built.
#define IDI_VELKOR 101

// Dialog templates.
#define IDD_INPUT 101    // 入力: prompt, edit box, OK and Cancel
#define IDD_MENU 102     // ﾒﾆｭｰ: the pick-list
#define IDD_MESSAGE 103  // メッセージ: the modeless message window
#define IDD_ABOUT 104    // VKS: the about box

// Controls.
#define IDC_INPUT_PROMPT 1000  // static text of the input dialog's prompt
#define IDC_INPUT_EDIT 1001    // its edit box
#define IDC_MENU_LIST 1002     // the menu dialog's list box
#define IDC_ABOUT_FRAME 1003   // the about box's group box
#define IDC_ABOUT_TEXT 1004    // the about box's centred text
#define IDC_MESSAGE_TEXT -1    // the message window's only control

// String table entries 1..5 are the system menu's commands, whose ids are
// the same numbers (shell/shell.h MenuCommand).
#define IDS_OPEN_AND_RUN 1
#define IDS_RUN 2
#define IDS_STOP 3
#define IDS_RELOAD_AND_RUN 4
#define IDS_ABOUT 5
// The notification-area icon's menu item that closes the program, and the
// states its tooltip names.
#define IDS_EXIT 6
#define IDS_STATE_IDLE 7
#define IDS_STATE_RUNNING 8
#define IDS_STATE_WAITING 9
