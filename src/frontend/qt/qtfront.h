// The desktop front end's own parts (Qt Widgets), shared by its window,
// its dialogs, its entry point and its tests.
//
// The main window is a small window titled like the program; beside it a
// notification-area icon when the desktop has a notification area. Both
// carry the command menu: the five system-menu commands and 終了.
#pragma once

#include <QString>
#include <QStringList>

class QApplication;
class QMenu;
class QSystemTrayIcon;
class QWidget;

namespace vk::qt {

// Creates the main window, its icon and the WorkArea, and posts the request
// to look at the command line (SetCommandLine took it already). False when
// the WorkArea could not be made (after its box).
bool Start();
// Runs the application's loop until the main window is destroyed.
void RunUntilDestroyed();
bool Destroyed();

// The parts a driver looks at.
QWidget* MainWindow();
QMenu* CommandMenu();
QSystemTrayIcon* TrayIcon();   // null without a notification area
QWidget* MessageWindow();      // the message window of @msg, null when closed

// A drop of these local files on the main window, as the window system
// delivers it (refused while the window is disabled).
void PostDrop(const QStringList& paths);

// The dialogs mark themselves for a driver with these object names.
inline constexpr const char* BoxName = "vks-box";
inline constexpr const char* InputName = "vks-input";
inline constexpr const char* MenuName = "vks-menu";
inline constexpr const char* MessageName = "vks-message";
inline constexpr const char* FileName = "vks-file";
inline constexpr const char* AboutName = "vks-about";

// Brings the window and the icon's tip up to date with the run's state.
void ShowRunState();
// Brings the dialog the script has open (a modal one before the message
// window of @msg) to the front.
void RaiseOpenDialog();

// Closes the dialogs still open (a destroyed owner takes its dialogs along).
void CloseOpenDialogs();

} // namespace vk::qt
