// Drives the real velkor.exe from outside, as a user would: starts it on a
// script, finds its boxes and dialogs by caption, class and control id,
// reads and fills them, clicks their buttons, sends the icon's system-menu
// commands and close requests, and checks how the process ends. Each case
// is a script and the steps that answer it; a step that does not see what
// it expects within the timeout fails the case.
//
//   e2e_driver.exe VELKOR_EXE WORK_DIR SHOT_DIR [CASE_SUBSTRING]
//   e2e_driver.exe --installer SETUP_EXE WORK_DIR SHOT_DIR
//   e2e_driver.exe --msi MSI WORK_DIR SHOT_DIR
//
// Screenshots of the dialogs are written to SHOT_DIR as BMP files.
#include <windows.h>

#include <vector>

#include <commctrl.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <cstdio>
#include <cstring>
#include <cwchar>

namespace {

enum class Do {
    End,          // (end of the steps)
    Box,          // a "VKS" box with text (@FILE@: the script's file name): press button id
    Input,        // the input dialog with prompt text: type answer, press id
    Menu,         // the menu dialog titled caption with items text ("a|b"): select index id, press OK
    MenuNoPick,   // the menu dialog: press OK with nothing selected, expect it to stay
    Message,      // the message window titled caption shows text
    NoMessage,    // the message window titled caption is gone
    About,        // the about box: its text starts with text; press OK
    FileDialog,   // the open-file dialog titled text: type answer and press id
    SysCommand,   // post WM_SYSCOMMAND id to the main window
    SysMenuKeys,  // open the system menu, press Up id times and Enter (or, with answer, that letter)
    Close,        // post WM_CLOSE to the main window
    Restore,      // ask the icon to open (double-click): it must stay an icon
    Title,        // the main window's title is text
    DpiAware,     // the main window is per-monitor DPI aware (the manifest)
    Disabled,     // the main window takes no input (a step waits)
    Hidden,       // the main window is hidden
    CloseOther,   // a window of class caption (any program) appears: ask it to close
    NoOther,      // no window of class caption is left
    TrayDoubleClick,  // a double-click on the notification-area icon
    Drop,         // files dropped on the icon: text lists them, "|" between, @SCRIPT@ the case's script
    TrayMenuKeys,     // the notification-area icon's menu: press Up id times and Enter (or, with answer, that letter)
    TrayMenuLooks,    // that menu, its rows enabled and greyed as text says ("+" and "-", bands of rows); Esc
    TrayTip,          // the notification-area icon's tooltip is text (@FILE@: the script's file name)
    TrayClick,        // a click on the notification-area icon
    OtherToFront,     // a window of class caption (any program) is brought to the front, above our box
    BoxInFront,       // the "VKS" box with text is the foreground window
    Enabled,          // the main window takes input again
    Centred,          // the dialog titled text stands in the middle of the screen
    BoxClearOf,       // the "VKS" box with text is on the screen and clear of the message window titled caption
    DialogClearOf,    // the dialog titled text is on the screen and clear of the message window titled caption
    DropWindow,       // the drop window is shown, titled text: files dropped on it (answer lists them, as Drop)
    NoDropWindow,     // no drop window is shown
    ButtonText,       // the dialog titled caption has control id with the text text
    IconImages,       // velkor.exe's icon 101 holds the sizes of text ("16,20"), each 32-bit with alpha; drawn at 16, 32, 48 into shot
    Exits,        // the process ends with exit code id (0 unless given)
    ScreenShot,   // a screenshot of the whole screen, named by shot
    Second,       // a second instance runs the script answer: its box text is answered, it ends
    Pause,        // wait id milliseconds (the program is to be in the middle of a step)
    Within,       // the next step is done within id milliseconds
    PipeClosed,   // the program has let go of the case's idle pipe
};

struct Step {
    Do action = Do::End;
    const wchar_t* caption = nullptr;
    const wchar_t* text = nullptr;
    int id = 0;
    const wchar_t* answer = nullptr;
    const char* shot = nullptr;  // screenshot name, or null
};

struct Case {
    const char* name;
    const char* script;     // UTF-8 text of the script, or null for none
    bool shiftJis;          // write the script in Shift-JIS rather than UTF-8
    const wchar_t* prefix;  // command line before the script path ("/S:")
    const wchar_t* suffix;  // command line after it
    bool startIdle;         // start without a command line (the script is only written)
    Step steps[32];
    int show = SW_SHOWNORMAL;  // the show command the program is started with
    const wchar_t* program = nullptr;  // a variant beside velkor.exe to start instead; no main window is looked for
    // The script's file, relative to the work directory (the program's
    // current one) and named so on the command line; null: caseN.vks by
    // its full path. With no script text, a file that does not exist.
    const wchar_t* file = nullptr;
    // Run only on an English Windows where velkor.exe shows English (the
    // driver's English pass, VELKOR_E2E_ENGLISH set); the others only
    // where it shows Japanese.
    bool english = false;
    // A named pipe (\\.\pipe\NAME) that the driver makes before the
    // program starts and holds open for the case, never reading or writing.
    const wchar_t* idlePipe = nullptr;
};

const wchar_t* const Velkor = L"Velkor";

// clang-format off
const Case cases[] = {
    {"message boxes", "@msgok \"こんにちは\"\n@msgyesno \"続けますか\"\n@msgok @var0\n@msgyesno \"本当に\"\n@msgok @var0\n@stop\n",
     true, L"", L"", false, {
        {Do::Box, nullptr, L"こんにちは", IDOK, nullptr, "msgok"},
        {Do::Box, nullptr, L"続けますか", IDNO, nullptr, "msgyesno"},
        {Do::Box, nullptr, L"no", IDOK, nullptr, nullptr},
        {Do::Box, nullptr, L"本当に", IDYES, nullptr, nullptr},
        {Do::Box, nullptr, L"yes", IDOK, nullptr, nullptr},
        {Do::Box, nullptr, L"正常終了しました", IDOK, nullptr, nullptr},
        {Do::Title, nullptr, Velkor, 0, nullptr, nullptr},
        {Do::Close},
        {Do::Exits}}},
    {"input dialog", "@var1 = \"old\"\n@input \"お名前は?\" @var1\n@msgok @var1\n@msgok @var0\n"
                     "@input \"もう一度\" @var1\n@msgok @var1\n@msgok @var0\n@input \"var0へ\" @var0\n@msgok @var0\n@stop quit\n",
     true, L"", L"", false, {
        {Do::Input, nullptr, L"お名前は?", IDOK, L"山田 Taro", "input"},
        {Do::Box, nullptr, L"山田 Taro", IDOK, nullptr, nullptr},
        {Do::Box, nullptr, L"ok", IDOK, nullptr, nullptr},
        {Do::Input, nullptr, L"もう一度", IDCANCEL, L"ignored", nullptr},
        {Do::Box, nullptr, L"山田 Taro", IDOK, nullptr, nullptr},
        {Do::Box, nullptr, L"cancel", IDOK, nullptr, nullptr},
        {Do::Input, nullptr, L"var0へ", IDOK, L"typed", nullptr},
        {Do::Box, nullptr, L"ok", IDOK, nullptr, nullptr},
        {Do::Exits}}},
    {"menu dialog", "@var1 = \"緑\"\n@menu \"色の選択\"\n@item \"赤\" red\n@rem between items\n@item \"青\" blue\n@item @var1 green\n@endmenu\n"
                    "@msgok @var0\n@menu\n@item \"一つ\" red\n@endmenu\n@msgok @var0\n@stop quit\n"
                    "@label red\n@msgok \"赤を選択\"\n@stop quit\n@label blue\n@msgok \"青を選択\"\n@msgok @var0\n@stop quit\n"
                    "@label green\n@stop quit\n",
     false, L"", L"", false, {
        {Do::MenuNoPick, L"色の選択", L"赤|青|緑", 0, nullptr, nullptr},
        {Do::Menu, L"色の選択", L"赤|青|緑", 1, nullptr, "menu"},
        {Do::Box, nullptr, L"青を選択", IDOK, nullptr, nullptr},
        {Do::Box, nullptr, L"ok", IDOK, nullptr, nullptr},
        {Do::Exits}}},
    {"menu declined, default title", "@menu\n@item \"一つ\" one\n@endmenu\n@msgok @var0\n@stop quit\n@label one\n@msgok \"wrong\"\n",
     true, L"", L"", false, {
        {Do::Menu, L"ﾒﾆｭｰ", L"一つ", -1, nullptr, nullptr},
        {Do::Box, nullptr, L"cancel", IDOK, nullptr, nullptr},
        {Do::Exits}}},
    {"message window", "@msg \"処理中です\"\n@msgok \"一\"\n@title \"新しい題\"\n@msg \"二つ目\"\n@msgok \"二\"\n@msgclose\n@msgok \"閉じた\"\n"
                       "@msg \"残る\"\n@msgok \"三\"\n",  // runs off its end
     true, L"", L"", false, {
        {Do::Message, Velkor, L"処理中です", 0, nullptr, "message"},
        {Do::Centred, nullptr, Velkor},
        {Do::BoxClearOf, Velkor, L"一", 0, nullptr, "box_below_message"},
        {Do::Box, nullptr, L"一", IDOK, nullptr, nullptr},
        {Do::Message, L"新しい題", L"二つ目", 0, nullptr, nullptr},
        {Do::Title, nullptr, L"新しい題", 0, nullptr, nullptr},
        {Do::Box, nullptr, L"二", IDOK, nullptr, nullptr},
        {Do::NoMessage, L"新しい題", nullptr, 0, nullptr, nullptr},
        {Do::Box, nullptr, L"閉じた", IDOK, nullptr, nullptr},
        {Do::Message, L"新しい題", L"残る", 0, nullptr, nullptr},
        {Do::Box, nullptr, L"三", IDOK, nullptr, nullptr},
        {Do::Box, nullptr, L"@stopがないままｽｸﾘﾌﾟﾄの終わりに達しました", IDOK, nullptr, nullptr},
        {Do::NoMessage, L"新しい題", nullptr, 0, nullptr, nullptr},  // the end of the run closes it
        {Do::Close},
        {Do::Exits}}},
    {"dialogs beside the message window", "@msg \"処理中です\"\n@input \"お名前は?\" @var1\n"
                                          "@menu \"選んでください\"\n@item \"一つ\" one\n@endmenu\n@label one\n@stop quit\n",
     true, L"", L"", false, {
        {Do::Message, Velkor, L"処理中です", 0, nullptr, nullptr},
        {Do::DialogClearOf, Velkor, L"入力", 0, nullptr, "input_below_message"},
        {Do::Input, nullptr, L"お名前は?", IDOK, L"山田", nullptr},
        {Do::DialogClearOf, Velkor, L"選んでください", 0, nullptr, "menu_below_message"},
        {Do::Menu, L"選んでください", L"一つ", 0, nullptr, nullptr},
        {Do::Exits}}},
    {"the active window's title", "@msg \"前面\"\n@getactive @var1\n@msgok @var1\n@msgok @var0\n@getactive @var0\n@msgok @var0\n"
     "@stop quit\n", true, L"", L"", false, {
        {Do::Box, nullptr, Velkor, IDOK},  // the message window, titled like the icon, is active
        {Do::Box, nullptr, L"true", IDOK},
        {Do::Box, nullptr, L"true", IDOK},  // into @var0: "true" overwrites the title
        {Do::Exits}}},
    {"a second instance works on its own", "@msgok \"一つ目\"\n@msgok @var0\n@stop quit\n", true, L"/S:", L" first", false, {
        {Do::Box, nullptr, L"一つ目", -1},  // left open while the second runs
        {Do::Second, nullptr, L"二つ目", 0, L"@msgok \"二つ目\"\n@stop quit\n"},
        {Do::Box, nullptr, L"一つ目", IDOK},
        {Do::Box, nullptr, L"first", IDOK},
        {Do::Exits}}},
    {"no memory for the WorkArea", "@msgok \"not reached\"\n", true, L"", L"", false, {
        {Do::Box, nullptr, L"メモリ確保ができません", IDOK, nullptr, "no_memory"},
        {Do::Exits}}, SW_SHOWNORMAL, L"velkor_nomem.exe"},  // the command line is never looked at
    {"stop quit ends the program", "@msgok \"さようなら\"\n@stop quit\n@msgok \"not reached\"\n", true, L"", L"", false, {
        {Do::Box, nullptr, L"さようなら", IDOK, nullptr, nullptr},
        {Do::Exits}}},
    {"argument after /S:", "@msgok @var0\n@stop quit\n", true, L"/S:", L" A  B", false, {
        {Do::Box, nullptr, L"A  B", IDOK, nullptr, nullptr},
        {Do::Exits}}},
    // Paths as the shell, shortcuts and file associations give them: in
    // double quotes when they hold blanks, in any script's encoding.
    {"quoted path with blanks", "@msgok \"引用符\"\n@msgok @var0\n@stop quit\n", true, L"\"", L"\"", false, {
        {Do::Box, nullptr, L"引用符", IDOK},
        {Do::Box, nullptr, L"", IDOK},
        {Do::Exits}}, SW_SHOWNORMAL, nullptr, L"my script.vks"},
    {"quoted Japanese path with blanks after /S:", "@msgok @var0\n@stop quit\n", false, L"/S:\"", L"\" 山田 \"太郎\"", false, {
        {Do::Box, nullptr, L"山田 \"太郎\"", IDOK},
        {Do::Exits}}, SW_SHOWNORMAL, nullptr, L"スクリプト 置き場\\日本語 の.vks"},
    {"Japanese name after /S:", "@msgok @var0\n@stop quit\n", true, L"/S:", L" 山田", false, {
        {Do::Box, nullptr, L"山田", IDOK},
        {Do::Exits}}, SW_SHOWNORMAL, nullptr, L"日本語.vks"},
    {"Japanese path", "@msgok \"日本語の場所\"\n@stop quit\n", true, L"", L"", false, {
        {Do::Box, nullptr, L"日本語の場所", IDOK},
        {Do::Exits}}, SW_SHOWNORMAL, nullptr, L"データ\\日本語.vks"},
    // Whoever started the program learns that the script did not load.
    {"a script that cannot be opened: exit code 1", nullptr, false, L"\"", L"\"", false, {
        {Do::Box, nullptr, L"ｽｸﾘﾌﾟﾄをｵｰﾌﾟﾝできません\nno such script.vks", IDOK, nullptr, "cannot_open"},
        {Do::Exits, nullptr, nullptr, 1}}, SW_SHOWNORMAL, nullptr, L"no such script.vks"},
    // A device name is no script (the test run makes COM1 a serial
    // device that never sends): refused at once, not read for good.
    {"a serial device as the script: refused, exit code 1", nullptr, false, L"", L"", false, {
        {Do::Box, nullptr, L"ｽｸﾘﾌﾟﾄをｵｰﾌﾟﾝできません\ncom1.vks", IDOK},
        {Do::Exits, nullptr, nullptr, 1}}, SW_SHOWNORMAL, nullptr, L"com1.vks"},
    {"a script that does not compile: exit code 1", "@msgok \"一\"\n@nosuchcommand\n", true, L"", L"", false, {
        {Do::Box, nullptr, L"命令に誤りがあります 行番号:2\n@FILE@: @nosuchcommand", IDOK, nullptr, "load_error"},
        {Do::Exits, nullptr, nullptr, 1}}},
    {"a load error shows the file and the line, cut at 80 characters",
     "@nosuchcommand あああああああああああああああああああああああああああああああああああああああああああああああああああああああああああああああああああああ\n",
     true, L"", L"", false, {
        {Do::Box, nullptr, L"命令に誤りがあります 行番号:1\n@FILE@: @nosuchcommand "
                           L"あああああああああああああああああああああああああああああああああああああああああああああああああああああああああああああああああ...", IDOK},
        {Do::Exits, nullptr, nullptr, 1}}},
    {"stop command during a run", "@msg \"ループ中\"\n@label top\n@goto top\n", true, L"", L"", false, {
        {Do::Message, Velkor, L"ループ中", 0, nullptr, nullptr},
        {Do::SysCommand, nullptr, nullptr, 2, nullptr, nullptr},
        {Do::Box, nullptr, L"現在実行中です", IDOK, nullptr, nullptr},
        {Do::Restore},
        {Do::Box, nullptr, L"現在実行中です", IDOK, nullptr, nullptr},
        {Do::SysCommand, nullptr, nullptr, 3, nullptr, nullptr},
        {Do::Box, nullptr, L"実行を中断しました", IDOK, nullptr, nullptr},
        {Do::NoMessage, Velkor, nullptr, 0, nullptr, nullptr},
        {Do::SysCommand, nullptr, nullptr, 3, nullptr, nullptr},
        {Do::Box, nullptr, L"実行中ではありません", IDOK, nullptr, nullptr},
        {Do::Restore},  // a double-click runs the loaded script again
        {Do::Message, Velkor, L"ループ中", 0, nullptr, nullptr},
        {Do::Close},
        {Do::Exits}}},
    {"close during a run", "@msg \"ループ中\"\n@label top\n@goto top\n", true, L"", L"", false, {
        {Do::Message, Velkor, L"ループ中", 0, nullptr, nullptr},
        {Do::Close},
        {Do::Exits}}},
    {"close while a step's box is open", "@msgok \"待機\"\n@msgok \"not reached\"\n", true, L"", L"", false, {
        {Do::Box, nullptr, L"待機", -1, nullptr, nullptr},  // leave it open
        {Do::Close},
        {Do::Box, nullptr, L"待機", IDOK, nullptr, nullptr},
        {Do::Exits}}},
    {"system menu", nullptr, false, L"", L"", false, {
        {Do::Title, nullptr, Velkor, 0, nullptr, nullptr},
        {Do::ScreenShot, nullptr, nullptr, 0, nullptr, "desktop"},  // the icon, the notification area
        {Do::DpiAware},
        {Do::Restore},
        {Do::Box, nullptr, L"ｽｸﾘﾌﾟﾄが読み込まれていません", IDOK, nullptr, nullptr},
        // From the bottom up: about, stop, run, reload and run, open and run.
        {Do::SysMenuKeys, nullptr, nullptr, 1, nullptr, "sysmenu"},
        {Do::About, nullptr, L"Velkor Ver.0.85\n", IDOK, nullptr, "about"},
        {Do::SysMenuKeys, nullptr, nullptr, 2, nullptr, nullptr},
        {Do::Box, nullptr, L"実行中ではありません", IDOK, nullptr, nullptr},
        {Do::SysMenuKeys, nullptr, nullptr, 3, nullptr, nullptr},
        {Do::Box, nullptr, L"ｽｸﾘﾌﾟﾄが読み込まれていません", IDOK, nullptr, nullptr},
        {Do::SysMenuKeys, nullptr, nullptr, 4, nullptr, nullptr},
        {Do::Box, nullptr, L"ｽｸﾘﾌﾟﾄをｵｰﾌﾟﾝできません", IDOK, nullptr, nullptr},
        {Do::SysMenuKeys, nullptr, nullptr, 5, nullptr, nullptr},
        {Do::Centred, nullptr, L"ファイルのオープン", 0, nullptr, "open_centred"},
        {Do::FileDialog, nullptr, L"ファイルのオープン", IDCANCEL, nullptr, "open"},
        {Do::SysCommand, nullptr, nullptr, 5, nullptr, nullptr},
        {Do::About, nullptr, L"Velkor Ver.0.85\n", IDOK, nullptr, nullptr},
        // Each item by its mnemonic: (&O), (&L), (&E), (&P).
        {Do::SysMenuKeys, nullptr, nullptr, 0, L"o"},
        {Do::FileDialog, nullptr, L"ファイルのオープン", IDCANCEL},
        {Do::SysMenuKeys, nullptr, nullptr, 0, L"l"},
        {Do::Box, nullptr, L"ｽｸﾘﾌﾟﾄをｵｰﾌﾟﾝできません", IDOK},
        {Do::SysMenuKeys, nullptr, nullptr, 0, L"e"},
        {Do::Box, nullptr, L"ｽｸﾘﾌﾟﾄが読み込まれていません", IDOK},
        {Do::SysMenuKeys, nullptr, nullptr, 0, L"p"},
        {Do::Box, nullptr, L"実行中ではありません", IDOK},
        // (&A) is left out: Wine's system menu has an "(&A)" item of its own.
        {Do::Close},
        {Do::Exits}},
     SW_SHOWMAXIMIZED},  // still starts as an icon
    {"@sync waits for the program", "@sync \"notepad.exe\"\n@msgok \"戻りました\"\n@stop quit\n", true, L"", L"", false, {
        {Do::Disabled},
        {Do::CloseOther, L"Notepad"},
        {Do::Box, nullptr, L"戻りました", IDOK, nullptr, nullptr},
        {Do::Exits}}},
    {"close while @sync waits: the program launched goes on", "@sync \"notepad.exe\"\n@msgok \"not reached\"\n", true, L"", L"", false, {
        {Do::Disabled},
        {Do::Close},
        {Do::Exits},
        {Do::CloseOther, L"Notepad"}}},
    // The taskbar's 閉じる is a posted WM_SYSCOMMAND SC_CLOSE, which the
    // system leaves alone while the window is disabled.
    {"close from the taskbar while @sync waits", "@sync \"notepad.exe\"\n@msgok \"not reached\"\n", true, L"", L"", false, {
        {Do::Disabled},
        {Do::SysCommand, nullptr, nullptr, SC_CLOSE},
        {Do::Exits},
        {Do::CloseOther, L"Notepad"}}},
    {"@run of a document opens it with its program", "@run \"C:\\windows\\win.ini\"\n@msgok \"開きました\"\n@stop quit\n",
     true, L"", L"", false, {
        {Do::Box, nullptr, L"開きました", -1},  // the run does not wait
        {Do::CloseOther, L"Notepad"},
        {Do::NoOther, L"Notepad"},
        {Do::Box, nullptr, L"開きました", IDOK},
        {Do::Exits}}},
    {"a failed @run goes on", "@run \"no-such-program.exe\"\n@msgok \"続行\"\n@stop quit\n", true, L"", L"", false, {
        {Do::Box, nullptr, L"指定のﾌｧｲﾙを実行できません(@run) 行番号:1\n@FILE@: @run \"no-such-program.exe\"", IDOK, nullptr, nullptr},
        {Do::Box, nullptr, L"続行", IDOK, nullptr, nullptr},
        {Do::Exits}}},
    {"other windows and directories",
     "@winactive \"VksWndClass\" \"\"\n@msgok @var0\n@winclose \"NoSuchWindowClass\" \"\"\n@msgok @var0\n"
     "@windir @var1\n@msgok @var1\n@sysdir @var1\n@msgok @var1\n"
     "@run \"notepad.exe\"\n@label again\n@winclose \"Notepad\" \"\"\n@if @var0 == \"false\"\n@goto again\n@endif\n"
     "@hide\n@msgok \"閉じました\"\n@stop quit\n",
     true, L"", L"", false, {
        {Do::Box, nullptr, L"true", IDOK},
        {Do::Box, nullptr, L"false", IDOK},
        {Do::Box, nullptr, L"C:\\windows", IDOK},
        {Do::Box, nullptr, L"C:\\windows\\system32", IDOK},
        {Do::Hidden},
        {Do::Box, nullptr, L"閉じました", IDOK},
        {Do::NoOther, L"Notepad"},
        {Do::Exits}}},
    {"drops", "@msgok \"落とされた\"\n@msgok @var0\n@stop\n", true, L"", L"", true, {
        {Do::Drop, nullptr, L"@SCRIPT@|C:\\second.txt|C:\\third.txt"},  // the first is loaded and run
        {Do::Box, nullptr, L"落とされた", IDOK},
        {Do::Drop, nullptr, L"C:\\other.vks"},  // refused during the run, still released
        {Do::Box, nullptr, L"現在実行中です", IDOK},
        {Do::Box, nullptr, L"", IDOK},
        {Do::Box, nullptr, L"正常終了しました", IDOK},
        {Do::Close},
        {Do::Exits}}},
    {"the drop window of a drop-target script", "@waitscript \"ドロップ先\"\n@msgok @var0\n@stop\n", true, L"", L"", false, {
        {Do::DropWindow, nullptr, L"ドロップ先", 0, L"C:\\落とした.txt", "drop_window"},
        {Do::Box, nullptr, L"C:\\落とした.txt", IDOK},
        {Do::Box, nullptr, L"正常終了しました", IDOK},
        {Do::Close},
        {Do::Exits}}},
    {"no drop window for a script that runs", "@msgok \"ふつう\"\n@stop quit\n", true, L"", L"", false, {
        {Do::Box, nullptr, L"ふつう", -1},
        {Do::NoDropWindow},
        {Do::Box, nullptr, L"ふつう", IDOK},
        {Do::Exits}}},
    {"drops on a drop-target script", "@waitscript \"ドロップ先\"\n@msgok @var0\n@stop\n", true, L"", L"", false, {
        {Do::Title, nullptr, L"ドロップ先"},
        {Do::Drop, nullptr, L"C:\\データ\\一つ目.txt|C:\\二つ目.txt"},
        {Do::Box, nullptr, L"C:\\データ\\一つ目.txt", IDOK},
        {Do::Box, nullptr, L"正常終了しました", IDOK},
        {Do::Drop, nullptr, L"@SCRIPT@"},  // another script is an argument too
        {Do::Box, nullptr, nullptr, IDOK},
        {Do::Box, nullptr, L"正常終了しました", IDOK},
        {Do::Title, nullptr, L"ドロップ先"},
        {Do::Close},
        {Do::Exits}}},
    {"archiver libraries", "@checklha\n@msgok @var0\n@lha \"e 書類.lzh\"\n@msgok @var0\n@checkunzip\n@msgok @var0\n"
     "@lha \"fail\"\n@msgok \"not reached\"\n",
     true, L"", L"", false, {
        {Do::Box, nullptr, L"true", IDOK},
        {Do::Box, nullptr, L"lha e 書類.lzh", IDOK},
        {Do::Box, nullptr, L"false", IDOK},  // unzip.dll has no "Unzip" entry
        {Do::Box, nullptr, L"LHA.DLLの呼出しに失敗しました。 行番号:7\n@FILE@: @lha \"fail\"", IDOK},
        {Do::Close},
        {Do::Exits}}},
    {"file selection", "@var1 = \"kept\"\n@fileselect @var1\n@msgok @var1\n@msgok @var0\n@fileselect @var1\n@msgok @var1\n"
     "@msgok @var0\n@stop quit\n", true, L"", L"", false, {
        {Do::Centred, nullptr, L"ファイルのオープン"},
        {Do::FileDialog, nullptr, L"ファイルのオープン", IDOK, L"C:\\windows\\win.ini"},
        {Do::Box, nullptr, L"C:\\windows\\win.ini", IDOK},
        {Do::Box, nullptr, L"ok", IDOK},
        {Do::FileDialog, nullptr, L"ファイルのオープン", IDCANCEL},
        {Do::Box, nullptr, L"C:\\windows\\win.ini", IDOK},
        {Do::Box, nullptr, L"cancel", IDOK},
        {Do::Exits}}},
    {"drop-target script waits", "@waitscript \"ドロップ先\"\n@msgok @var0\n@stop\n", true, L"", L"", false, {
        {Do::Title, nullptr, L"ドロップ先", 0, nullptr, nullptr},
        {Do::SysCommand, nullptr, nullptr, 2, nullptr, nullptr},  // 実行 runs it with an empty @var0
        {Do::Box, nullptr, L"", IDOK, nullptr, nullptr},
        {Do::Box, nullptr, L"正常終了しました", IDOK, nullptr, nullptr},
        {Do::Title, nullptr, L"ドロップ先"},
        // The notification-area icon: a double-click runs it like the icon's,
        // and its menu holds the same commands (the last one: about).
        {Do::TrayDoubleClick},
        {Do::Box, nullptr, L"", IDOK},
        {Do::Box, nullptr, L"正常終了しました", IDOK},
        {Do::TrayMenuKeys, nullptr, nullptr, 0, L"a"},
        {Do::About, nullptr, L"Velkor Ver.0.85\n", IDOK},
        {Do::TrayMenuKeys, nullptr, nullptr, 0, L"e"},
        {Do::Box, nullptr, L"", IDOK},
        {Do::Box, nullptr, L"正常終了しました", IDOK},
        {Do::TrayTip, nullptr, L"ドロップ先\n@FILE@: 待機中"},
        {Do::TrayMenuKeys, nullptr, nullptr, 0, L"x"},  // 終了
        {Do::Exits}}},
    // The notification-area icon in each state: its menu greys what the
    // state does not allow (the rows: open, reload, run, stop, about, the
    // separator, exit), its tooltip names the script and the state.
    {"notification-area icon, idle", nullptr, false, L"", L"", false, {
        {Do::IconImages, nullptr, L"16,20,24,32,40,48,64,256", 0, nullptr, "icon_16_32_48"},
        {Do::TrayTip, nullptr, L"Velkor\n待機中"},
        {Do::TrayMenuLooks, nullptr, L"+++-+-+", 0, nullptr, "tray_idle"},
        {Do::TrayMenuKeys, nullptr, nullptr, 1},  // 終了
        {Do::Exits}}},
    {"notification-area icon: running, waiting, stopped during @sync",
     "@msgok \"実行中\"\n@sync \"notepad.exe\"\n@msgok \"not reached\"\n", true, L"", L"", false, {
        {Do::Box, nullptr, L"実行中", -1},  // left open: the run goes on
        {Do::TrayTip, nullptr, L"Velkor\n@FILE@: 実行中"},
        {Do::TrayMenuLooks, nullptr, L"---+--+", 0, nullptr, "tray_running"},
        {Do::Box, nullptr, L"実行中", IDOK},
        {Do::Disabled},
        {Do::OtherToFront, L"Notepad"},  // the user works in the program launched
        {Do::TrayTip, nullptr, L"Velkor\n@FILE@: ﾌﾟﾛｸﾞﾗﾑの終了待ち"},
        {Do::TrayMenuLooks, nullptr, L"---+--+", 0, nullptr, "tray_waiting"},
        {Do::TrayMenuKeys, nullptr, nullptr, 0, L"p"},  // 停止 ends the wait and the run
        {Do::Box, nullptr, L"実行を中断しました", IDOK},
        {Do::Enabled},
        {Do::TrayTip, nullptr, L"Velkor\n@FILE@: 待機中"},
        {Do::TrayMenuLooks, nullptr, L"+++-+-+", 0, nullptr, "tray_stopped"},
        {Do::CloseOther, L"Notepad"},  // the program launched goes on until closed
        {Do::NoOther, L"Notepad"},
        {Do::TrayMenuKeys, nullptr, nullptr, 0, L"x"},
        {Do::Exits}}},
    {"a click on the notification-area icon brings the box to the front",
     "@run \"notepad.exe\"\n@msgok \"こちらです\"\n@msgok \"not reached\"\n", true, L"", L"", false, {
        {Do::Box, nullptr, L"こちらです", -1},
        {Do::OtherToFront, L"Notepad"},
        {Do::TrayClick},
        {Do::BoxInFront, nullptr, L"こちらです", 0, nullptr, "tray_click"},
        // 終了 during the run: the close waits for the box, then ends all.
        {Do::TrayMenuKeys, nullptr, nullptr, 0, L"x"},
        {Do::Box, nullptr, L"こちらです", IDOK},
        {Do::Exits},
        {Do::CloseOther, L"Notepad"},
        {Do::NoOther, L"Notepad"}}},
    // On an English Windows velkor.exe shows its own texts in English: the
    // system menu and the notification-area icon, the about box, the boxes,
    // the dialogs' captions and buttons, the line errors.
    {"English: the menus, the about box and a box", nullptr, false, L"", L"", false, {
        {Do::SysMenuKeys, nullptr, nullptr, 1, nullptr, "sysmenu"},
        {Do::About, nullptr, L"Velkor version 0.85\n", IDOK, L"Thank you for using Velkor", "about"},
        {Do::Restore},
        {Do::Box, nullptr, L"No script is loaded", IDOK, nullptr, "box"},
        {Do::TrayTip, nullptr, L"Velkor\nIdle"},
        {Do::TrayMenuLooks, nullptr, L"+++-+-+", 0, nullptr, "tray"},
        {Do::SysMenuKeys, nullptr, nullptr, 5},
        {Do::FileDialog, nullptr, L"Open", IDCANCEL, nullptr, "open"},
        {Do::TrayMenuKeys, nullptr, nullptr, 0, L"x"},  // E&xit
        {Do::Exits}}, SW_SHOWNORMAL, nullptr, nullptr, true},
    {"English: the dialogs", "@input \"Your name?\" @var1\n@msg \"Working\"\n@menu\n@item \"one\" one\n@endmenu\n"
     "@msgok @var0\n@stop quit\n@label one\n@stop quit\n", false, L"", L"", false, {
        {Do::ButtonText, L"Input", L"Cancel", IDCANCEL},
        {Do::Input, L"Input", L"Your name?", IDOK, L"Taro", "input"},
        {Do::ButtonText, L"Menu", L"Run", IDOK},
        {Do::ButtonText, L"Menu", L"Close", IDCANCEL},
        {Do::Menu, L"Menu", L"one", -1, nullptr, "menu"},
        {Do::Box, nullptr, L"cancel", IDOK},
        {Do::Exits}}, SW_SHOWNORMAL, nullptr, nullptr, true},
    {"English: a load error", "@msgok \"x\"\n@nosuchcommand\n", false, L"", L"", false, {
        {Do::Box, nullptr, L"Unknown command (line 2)\n@FILE@: @nosuchcommand", IDOK, nullptr, "load_error"},
        {Do::Exits, nullptr, nullptr, 1}}, SW_SHOWNORMAL, nullptr, nullptr, true},
    // A step that waits for a pipe whose other end stays idle ends at once at
    // 停止 (from either menu) or a close, and velkor-cli.exe's at its time
    // limit.
    {"停止 from the notification-area icon ends a read of an idle pipe",
     "@fileopen1 \\\\.\\pipe\\velkor-idle input\n@msgok \"読みます\"\n@fileread1 @var1\n@msgok \"not reached\"\n",
     true, L"", L"", false, {
        {Do::Box, nullptr, L"読みます", IDOK},
        {Do::Pause, nullptr, nullptr, 500},
        {Do::TrayMenuKeys, nullptr, nullptr, 0, L"p"},
        {Do::Within, nullptr, nullptr, 1000},
        {Do::Box, nullptr, L"実行を中断しました", IDOK},
        {Do::TrayMenuLooks, nullptr, L"+++-+-+"},
        {Do::Close},
        {Do::Exits}}, SW_SHOWNORMAL, nullptr, nullptr, false, L"velkor-idle"},
    {"停止 from the system menu ends a copy to an idle pipe",
     "@msgok \"写します\"\n@copyfile C:\\windows\\system32\\kernel32.dll \\\\.\\pipe\\velkor-idle\n@msgok @var0\n",
     true, L"", L"", false, {
        {Do::Box, nullptr, L"写します", IDOK},
        {Do::Pause, nullptr, nullptr, 500},
        {Do::SysMenuKeys, nullptr, nullptr, 0, L"p"},
        {Do::Within, nullptr, nullptr, 1000},
        {Do::Box, nullptr, L"実行を中断しました", IDOK},
        {Do::TrayMenuLooks, nullptr, L"+++-+-+"},
        {Do::Close},
        {Do::Exits}}, SW_SHOWNORMAL, nullptr, nullptr, false, L"velkor-idle"},
    // Under Wine a close takes more than a second to end the run and about
    // 5 s to let the window go, pipe or no pipe: the close is timed up to
    // the end of the run, when the script's channel is closed.
    {"a close ends a read of an idle pipe",
     "@fileopen1 \\\\.\\pipe\\velkor-idle input\n@msgok \"読みます\"\n@fileread1 @var1\n@msgok \"not reached\"\n",
     true, L"", L"", false, {
        {Do::Box, nullptr, L"読みます", IDOK},
        {Do::Pause, nullptr, nullptr, 500},
        {Do::Close},
        {Do::Within, nullptr, nullptr, 2500},
        {Do::PipeClosed},
        {Do::Exits}}, SW_SHOWNORMAL, nullptr, nullptr, false, L"velkor-idle"},
    {"velkor-cli.exe: the time limit ends a read of an idle pipe",
     "@fileopen1 \\\\.\\pipe\\velkor-idle input\n@fileread1 @var1\n@stop nomsg\n",
     true, L"--timeout 1 ", L"", false, {
        {Do::Within, nullptr, nullptr, 5000},
        {Do::Exits, nullptr, nullptr, 1}}, SW_SHOWNORMAL, L"velkor-cli.exe", nullptr, false, L"velkor-idle"},
    {"velkor-cli.exe: the time limit ends a write to an idle pipe",
     "@fileopen1 \\\\.\\pipe\\velkor-idle output\n@var1 = ................................................\n"
     "@loop\n@filewrite1 @var1\n@endloop\n",
     true, L"--timeout 1 ", L"", false, {
        {Do::Within, nullptr, nullptr, 5000},
        {Do::Exits, nullptr, nullptr, 1}}, SW_SHOWNORMAL, L"velkor-cli.exe", nullptr, false, L"velkor-idle"},
};
// clang-format on

const DWORD StepTimeoutMs = 10000;

HANDLE idlePipe = INVALID_HANDLE_VALUE;  // the server's end of the case's idle pipe

wchar_t scriptPath[MAX_PATH];  // the running case's script
const wchar_t* velkorExe;
const wchar_t* workDir;

DWORD velkorPid;
HANDLE velkorProcess;
const wchar_t* shotDir;
int failures;

void Fail(const char* name, const char* what, const wchar_t* detail) {
    char utf8[1024];
    WideCharToMultiByte(CP_UTF8, 0, detail ? detail : L"", -1, utf8, sizeof utf8, nullptr, nullptr);
    fprintf(stdout, "FAIL %s: %s \"%s\"\n", name, what, utf8);
    fflush(stdout);
    ++failures;
}

bool OfVelkor(HWND w) {
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    return pid == velkorPid;
}

bool TextIs(HWND w, const wchar_t* expected) {
    wchar_t t[512];
    t[0] = 0;
    GetWindowTextW(w, t, 512);
    return wcscmp(t, expected) == 0;
}

// The text of a control of another process's dialog (WM_GETTEXT crosses).
void ControlText(HWND dialog, int id, wchar_t* out, int size) {
    out[0] = 0;
    HWND c = GetDlgItem(dialog, id);
    if (c) SendMessageW(c, WM_GETTEXT, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(out));
}

struct Search {
    const wchar_t* caption;  // null: any
    const wchar_t* text;     // text of the static control id, null: any
    int textId;
    HWND found;
};

BOOL CALLBACK MatchDialog(HWND w, LPARAM l) {
    Search& s = *reinterpret_cast<Search*>(l);
    wchar_t cls[64];
    if (!OfVelkor(w) || !IsWindowVisible(w) || !GetClassNameW(w, cls, 64) || wcscmp(cls, L"#32770") != 0)
        return TRUE;
    if (s.caption && !TextIs(w, s.caption)) return TRUE;
    if (s.text) {
        wchar_t t[512];
        ControlText(w, s.textId, t, 512);
        if (wcscmp(t, s.text) != 0) return TRUE;
    }
    s.found = w;
    return FALSE;
}

// Polls until found() gives a value that counts as true, or the step's
// time is up; returns the last value.
template <typename Found>
auto WaitFor(Found found) {
    auto value = found();
    for (DWORD waited = 0; !value && waited < StepTimeoutMs; waited += 50) {
        Sleep(50);
        value = found();
    }
    return value;
}

HWND FindDialog(const wchar_t* caption, const wchar_t* text, int textId) {
    Search s{caption, text, textId, nullptr};
    EnumWindows(MatchDialog, reinterpret_cast<LPARAM>(&s));
    return s.found;
}

HWND WaitDialog(const wchar_t* caption, const wchar_t* text, int textId) {
    HWND w = WaitFor([&] { return FindDialog(caption, text, textId); });
    if (w) Sleep(150);  // let it finish painting (screenshots, focus)
    return w;
}

// The first top-level window of the class that belongs to velkor.exe.
HWND FindOwnWindow(const wchar_t* className) {
    for (HWND w = FindWindowW(className, nullptr); w; w = FindWindowExW(nullptr, w, className, nullptr))
        if (OfVelkor(w) && IsWindowVisible(w)) return w;
    return nullptr;
}

// The window's pixels, read back from the screen: bottom-up rows of 24-bit
// BGR, each padded to 4 bytes. Null when it cannot be had.
const unsigned char* Grab(HWND w, BITMAPINFOHEADER& info) {
    static unsigned char pixels[2048 * 2048 * 3];
    RECT r;
    GetWindowRect(w, &r);
    int width = r.right - r.left, height = r.bottom - r.top;
    if (width <= 0 || height <= 0 || width > 2048 || height > 2048) return nullptr;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, r.left, r.top, SRCCOPY);
    SelectObject(memory, old);
    info = {};
    info.biSize = sizeof info;
    info.biWidth = width;
    info.biHeight = height;
    info.biPlanes = 1;
    info.biBitCount = 24;
    bool ok = GetDIBits(memory, bitmap, 0, UINT(height), pixels, reinterpret_cast<BITMAPINFO*>(&info),
                        DIB_RGB_COLORS) != 0;
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return ok ? pixels : nullptr;
}

DWORD RowBytes(const BITMAPINFOHEADER& info) { return DWORD((info.biWidth * 3 + 3) & ~3); }

// Keeps 24-bit pixels as SHOT_DIR\\name.bmp.
void WriteBmp(const BITMAPINFOHEADER& info, const void* pixels, const char* name) {
    DWORD imageBytes = RowBytes(info) * DWORD(info.biHeight);
    wchar_t path[MAX_PATH];
    swprintf(path, MAX_PATH, L"%ls\\%hs.bmp", shotDir, name);
    FILE* f = _wfopen(path, L"wb");
    if (!f) return;
    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof file + sizeof info;
    file.bfSize = file.bfOffBits + imageBytes;
    fwrite(&file, sizeof file, 1, f);
    fwrite(&info, sizeof info, 1, f);
    fwrite(pixels, imageBytes, 1, f);
    fclose(f);
}

// A screenshot of the window as a 24-bit BMP.
void Screenshot(HWND w, const char* name) {
    BITMAPINFOHEADER info;
    if (const unsigned char* pixels = Grab(w, info)) WriteBmp(info, pixels, name);
}

// How a popup menu looks, row by row: one character for each band of
// rows that holds anything but the menu's background, "+" when some pixel
// of it is in the colour of enabled menu text, "-" when none is (greyed
// text, a separator). Read from the screen, as the user sees the menu.
bool MenuLooks(HWND popup, wchar_t* looks, size_t size) {
    BITMAPINFOHEADER info;
    const unsigned char* pixels = Grab(popup, info);
    if (!pixels || size == 0) return false;
    DWORD rowBytes = RowBytes(info);
    auto at = [&](int x, int y) {  // y from the top
        const unsigned char* p = pixels + DWORD(info.biHeight - 1 - y) * rowBytes + DWORD(x) * 3;
        return RGB(p[2], p[1], p[0]);
    };
    const int border = 4;
    COLORREF background = GetSysColor(COLOR_MENU), text = GetSysColor(COLOR_MENUTEXT);
    // A band ends after a few empty rows, so that a mnemonic's underline
    // below its text counts with it.
    const int gapRows = 3;
    size_t n = 0;
    bool inBand = false, enabled = false;
    int empty = 0;
    for (int y = border; y < info.biHeight - border; ++y) {
        bool ink = false, black = false;
        for (int x = border; x < info.biWidth - border; ++x) {
            COLORREF c = at(x, y);
            if (c != background) ink = true;
            if (c == text) black = true;
        }
        if (ink) {
            enabled = enabled || black;
            inBand = true;
            empty = 0;
        } else if (inBand && ++empty == gapRows) {
            if (n + 1 < size) looks[n++] = enabled ? L'+' : L'-';
            inBand = enabled = false;
        }
    }
    if (inBand && n + 1 < size) looks[n++] = enabled ? L'+' : L'-';
    looks[n] = 0;
    return true;
}

// The text of the notification-area icon's tooltip is expected: read from
// the tooltip windows of the tray, which live in another process, through
// memory of that process.
struct TipSearch {
    const wchar_t* expected;
    wchar_t seen[512];
    bool found;
};

BOOL CALLBACK MatchTip(HWND w, LPARAM l) {
    TipSearch& search = *reinterpret_cast<TipSearch*>(l);
    wchar_t cls[64];
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    if (!GetClassNameW(w, cls, 64) || wcscmp(cls, TOOLTIPS_CLASSW) != 0 || pid == velkorPid ||
        pid == GetCurrentProcessId())
        return TRUE;
    HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
    if (!process) return TRUE;
    struct Tool {
        TTTOOLINFOW info;
        wchar_t text[256];
    };
    auto* remote = static_cast<Tool*>(
        VirtualAllocEx(process, nullptr, sizeof(Tool), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    static Tool tool;
    int count = remote ? int(SendMessageW(w, TTM_GETTOOLCOUNT, 0, 0)) : 0;
    for (int i = 0; i < count && !search.found; ++i) {
        tool = {};
        tool.info.cbSize = sizeof tool.info;
        WriteProcessMemory(process, remote, &tool, sizeof tool, nullptr);
        if (!SendMessageW(w, TTM_ENUMTOOLSW, WPARAM(i), reinterpret_cast<LPARAM>(&remote->info))) continue;
        ReadProcessMemory(process, remote, &tool, sizeof tool, nullptr);
        tool.info.lpszText = remote->text;
        WriteProcessMemory(process, remote, &tool, sizeof tool, nullptr);
        SendMessageW(w, TTM_GETTEXTW, 256, reinterpret_cast<LPARAM>(&remote->info));
        ReadProcessMemory(process, remote, &tool, sizeof tool, nullptr);
        tool.text[255] = 0;
        wcsncpy(search.seen, tool.text, 511);
        search.found = wcscmp(tool.text, search.expected) == 0;
    }
    if (remote) VirtualFreeEx(process, remote, 0, MEM_RELEASE);
    CloseHandle(process);
    return !search.found;
}

// The images of velkor.exe's icon 101: its group lists them, each is a
// 32-bit bitmap with alpha or a PNG with alpha. sizes lists them, "16,20".
#pragma pack(push, 2)
struct IconEntry {
    BYTE width, height, colours, reserved;
    WORD planes, bits;
    DWORD bytes;
    WORD id;
};
#pragma pack(pop)

bool IconHolds(HMODULE exe, const wchar_t* sizes, wchar_t* seen, size_t size) {
    HRSRC group = FindResourceW(exe, MAKEINTRESOURCEW(101), MAKEINTRESOURCEW(14));  // RT_GROUP_ICON
    const BYTE* data = group ? static_cast<const BYTE*>(LockResource(LoadResource(exe, group))) : nullptr;
    if (!data) return false;
    WORD count = *reinterpret_cast<const WORD*>(data + 4);
    const IconEntry* entries = reinterpret_cast<const IconEntry*>(data + 6);
    seen[0] = 0;
    for (WORD i = 0; i < count; ++i) {
        HRSRC image = FindResourceW(exe, MAKEINTRESOURCEW(entries[i].id), MAKEINTRESOURCEW(3));  // RT_ICON
        const BYTE* bits = image ? static_cast<const BYTE*>(LockResource(LoadResource(exe, image))) : nullptr;
        if (!bits) return false;
        bool png = memcmp(bits, "\x89PNG", 4) == 0;
        // A PNG's colour type 6 is RGBA; a bitmap's 32 bits carry alpha.
        bool alpha = png ? bits[25] == 6 : reinterpret_cast<const BITMAPINFOHEADER*>(bits)->biBitCount == 32;
        size_t n = wcslen(seen);
        swprintf(seen + n, size - n, L"%ls%d%ls", i ? L"," : L"", entries[i].width ? entries[i].width : 256,
                 alpha ? L"" : L"(no alpha)");
    }
    return wcscmp(seen, sizes) == 0;
}

// Draws the icon at 16, 32 and 48 pixels on a light grey ground, as the
// system picks its images for those sizes, and keeps the picture.
void IconPicture(HMODULE exe, const char* shot) {
    const int sizes[] = {16, 32, 48};
    BITMAPINFOHEADER info{};
    info.biSize = sizeof info;
    info.biWidth = 16 + 32 + 48 + 4 * 8;
    info.biHeight = 48 + 2 * 8;
    info.biPlanes = 1;
    info.biBitCount = 24;
    void* pixels = nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateDIBSection(dc, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &pixels, nullptr, 0);
    if (!bitmap) return DeleteDC(dc), void();
    HGDIOBJ old = SelectObject(dc, bitmap);
    RECT all{0, 0, info.biWidth, info.biHeight};
    HBRUSH ground = CreateSolidBrush(RGB(224, 224, 224));
    FillRect(dc, &all, ground);
    DeleteObject(ground);
    int x = 8;
    for (int size : sizes) {
        HICON icon = static_cast<HICON>(LoadImageW(exe, MAKEINTRESOURCEW(101), IMAGE_ICON, size, size, 0));
        if (icon) DrawIconEx(dc, x, 8 + 48 - size, icon, size, size, 0, nullptr, DI_NORMAL);
        if (icon) DestroyIcon(icon);
        x += size + 8;
    }
    GdiFlush();
    WriteBmp(info, pixels, shot);
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
}

// The file name of the running case's script.
const wchar_t* ScriptName() {
    const wchar_t* slash = wcsrchr(scriptPath, L'\\');
    return slash ? slash + 1 : scriptPath;
}

// text with @FILE@ replaced by the script's file name.
const wchar_t* Expand(const wchar_t* text, wchar_t* out, size_t size) {
    const wchar_t* mark = wcsstr(text, L"@FILE@");
    if (!mark) return text;
    swprintf(out, size, L"%.*ls%ls%ls", int(mark - text), text, ScriptName(), mark + 6);
    return out;
}

void Press(HWND dialog, int id) {
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

// The menu's list holds exactly the items of "a|b|c", in that order.
bool ListHolds(HWND list, const wchar_t* items) {
    int count = int(SendMessageW(list, LB_GETCOUNT, 0, 0));
    int i = 0;
    for (const wchar_t* p = items; *p; ++i) {
        const wchar_t* bar = wcschr(p, L'|');
        size_t n = bar ? size_t(bar - p) : wcslen(p);
        wchar_t got[512];
        if (i >= count || SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0) >= 511) return false;
        SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(got));
        if (wcslen(got) != n || wcsncmp(got, p, n) != 0) return false;
        p += n + (bar ? 1 : 0);
    }
    return i == count;
}

bool WaitGone(HWND w) {
    return WaitFor([&] { return !IsWindow(w) || !IsWindowVisible(w); });
}

// What the notification-area icon sends its window (its callback message).
constexpr UINT TrayMessage = WM_APP + 1;

bool KeyMenu(HWND main, int ups, const wchar_t* letter, bool tray, const char* shot) {
    // The menu opened, then walked from its top: Up wraps to the last item,
    // so n presses reach the n-th from the end.
    if (tray) PostMessageW(main, TrayMessage, 1, WM_RBUTTONUP);
    else PostMessageW(main, WM_SYSCOMMAND, SC_KEYMENU, ' ');
    HWND popup = WaitFor([] { return FindOwnWindow(L"#32768"); });
    if (!popup) return false;
    Sleep(200);
    if (shot) Screenshot(popup, shot);
    if (letter) {
        // The item's mnemonic, the letter after "&" in its caption.
        PostMessageW(popup, WM_CHAR, letter[0], 1);
        return WaitGone(popup);
    }
    for (int i = 0; i < ups; ++i) {
        PostMessageW(popup, WM_KEYDOWN, VK_UP, 1);
        Sleep(50);
    }
    PostMessageW(popup, WM_KEYDOWN, VK_RETURN, 1);
    return WaitGone(popup);
}

// A drop as the shell makes one: a DROPFILES block followed by the wide
// paths, each ended by a NUL, and a final NUL; placed in the program's own
// memory, where its handle is the block's address.
bool DropFiles(HWND main, const wchar_t* list) {
    static unsigned char block[8192];
    DROPFILES header{};
    header.pFiles = sizeof header;
    header.fWide = TRUE;
    memcpy(block, &header, sizeof header);
    size_t at = sizeof header;
    for (const wchar_t* p = list; *p;) {
        const wchar_t* bar = wcschr(p, L'|');
        size_t token = bar ? size_t(bar - p) : wcslen(p);
        const wchar_t* path = p;
        size_t n = token;
        if (token == 8 && wcsncmp(p, L"@SCRIPT@", 8) == 0) path = scriptPath, n = wcslen(scriptPath);
        if (at + (n + 2) * sizeof(wchar_t) > sizeof block) return false;
        memcpy(block + at, path, n * sizeof(wchar_t));
        at += n * sizeof(wchar_t);
        memset(block + at, 0, sizeof(wchar_t));
        at += sizeof(wchar_t);
        p += token + (bar ? 1 : 0);
    }
    memset(block + at, 0, sizeof(wchar_t));
    at += sizeof(wchar_t);
    void* remote = VirtualAllocEx(velkorProcess, nullptr, at, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (!remote || !WriteProcessMemory(velkorProcess, remote, block, at, nullptr)) return false;
    return PostMessageW(main, WM_DROPFILES, reinterpret_cast<WPARAM>(remote), 0) != 0;
}

bool RunSecond(const char* name, const Step& s);

bool RunStep(const char* name, const Step& s, HWND main) {
    switch (s.action) {
    case Do::End:
        return true;
    case Do::Box: {
        wchar_t expanded[512];
        HWND box = WaitDialog(L"VKS", s.text ? Expand(s.text, expanded, 512) : nullptr, 0xFFFF);
        if (!box) {
            Fail(name, "no box with", s.text);
            if (HWND other = FindDialog(nullptr, nullptr, 0)) {
                wchar_t seen[512];
                ControlText(other, 0xFFFF, seen, 512);
                Fail(name, "the dialog open shows", seen);
            }
            return false;
        }
        if (s.shot) Screenshot(box, s.shot);
        if (s.id > 0) {
            Press(box, s.id);
            if (!WaitGone(box)) return Fail(name, "box stayed:", s.text), false;
        }
        return true;
    }
    case Do::Input: {
        HWND d = WaitDialog(s.caption ? s.caption : L"入力", s.text, 1000);
        if (!d) return Fail(name, "no input dialog with prompt", s.text), false;
        SendMessageW(GetDlgItem(d, 1001), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(s.answer));
        if (s.shot) Screenshot(d, s.shot);
        Press(d, s.id);
        return WaitGone(d) || (Fail(name, "input dialog stayed", s.text), false);
    }
    case Do::Menu:
    case Do::MenuNoPick: {
        HWND d = WaitDialog(s.caption, nullptr, 0);
        if (!d) return Fail(name, "no menu dialog", s.caption), false;
        HWND list = GetDlgItem(d, 1002);
        if (!ListHolds(list, s.text)) return Fail(name, "menu items differ from", s.text), false;
        if (s.action == Do::MenuNoPick) {
            Press(d, IDOK);
            Sleep(500);
            return IsWindowVisible(d) || (Fail(name, "menu closed with nothing chosen", s.caption), false);
        }
        if (s.id >= 0) SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(s.id), 0);
        if (s.shot) Screenshot(d, s.shot);
        Press(d, s.id >= 0 ? IDOK : IDCANCEL);
        return WaitGone(d) || (Fail(name, "menu dialog stayed", s.caption), false);
    }
    case Do::Message: {
        HWND d = WaitDialog(s.caption, s.text, 0xFFFF);
        if (!d) return Fail(name, "no message window showing", s.text), false;
        if (s.shot) Screenshot(d, s.shot);
        return true;
    }
    case Do::NoMessage:
        return WaitFor([&] {
                   HWND d = FindDialog(s.caption, nullptr, 0);
                   return !d || GetDlgItem(d, 0xFFFF) == nullptr;
               }) ||
               (Fail(name, "message window still open", s.caption), false);
    case Do::About: {
        HWND d = WaitDialog(L"VKS", nullptr, 0);
        wchar_t t[512];
        if (d) ControlText(d, 1004, t, 512);
        if (!d || wcsncmp(t, s.text, wcslen(s.text)) != 0) return Fail(name, "no about box starting", s.text), false;
        if (!wcsstr(t, s.answer ? s.answer : L"ご利用ありがとうございます"))
            return Fail(name, "about text lacks its last line", t), false;
        if (s.shot) Screenshot(d, s.shot);
        Press(d, IDOK);
        return WaitGone(d) || (Fail(name, "about box stayed", nullptr), false);
    }
    case Do::FileDialog: {
        HWND d = WaitDialog(s.text, nullptr, 0);
        if (!d) return Fail(name, "no open-file dialog", s.text), false;
        // The file name box of the dialog (cmb13, or edt1 in the old style).
        HWND box = GetDlgItem(d, 0x47c);
        if (!box) box = GetDlgItem(d, 0x480);
        if (s.answer && box) SendMessageW(box, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(s.answer));
        if (s.shot) Screenshot(d, s.shot);
        PostMessageW(d, WM_COMMAND, static_cast<WPARAM>(s.id), 0);
        return WaitGone(d) || (Fail(name, "open-file dialog stayed", nullptr), false);
    }
    case Do::SysCommand:
        PostMessageW(main, WM_SYSCOMMAND, WPARAM(s.id), 0);
        return true;
    case Do::SysMenuKeys:
    case Do::TrayMenuKeys:
        return KeyMenu(main, s.id, s.answer, s.action == Do::TrayMenuKeys, s.shot) ||
               (Fail(name, "the menu did not open and close", nullptr), false);
    case Do::Drop:
        return DropFiles(main, s.text) || (Fail(name, "cannot drop", s.text), false);
    case Do::DropWindow: {
        HWND drop = WaitFor([] { return FindOwnWindow(L"VksDropWndClass"); });
        if (!drop) return Fail(name, "no drop window", s.text), false;
        if (!WaitFor([&] { return TextIs(drop, s.text); })) return Fail(name, "the drop window is not titled", s.text), false;
        if (s.shot) Sleep(200), Screenshot(GetDesktopWindow(), s.shot);
        return DropFiles(drop, s.answer) || (Fail(name, "cannot drop on the drop window", s.answer), false);
    }
    case Do::NoDropWindow:
        return WaitFor([] { return !FindOwnWindow(L"VksDropWndClass"); }) ||
               (Fail(name, "a drop window is shown", nullptr), false);
    case Do::DpiAware:
        return GetAwarenessFromDpiAwarenessContext(GetWindowDpiAwarenessContext(main)) ==
                   DPI_AWARENESS_PER_MONITOR_AWARE ||
               (Fail(name, "the main window is not per-monitor DPI aware", nullptr), false);
    case Do::Second:
        return RunSecond(name, s);
    case Do::ScreenShot:
        Sleep(500);
        Screenshot(GetDesktopWindow(), s.shot);
        return true;
    case Do::TrayDoubleClick:
        PostMessageW(main, TrayMessage, 1, WM_LBUTTONDBLCLK);
        return true;
    case Do::TrayClick:
        PostMessageW(main, TrayMessage, 1, WM_LBUTTONDOWN);
        PostMessageW(main, TrayMessage, 1, WM_LBUTTONUP);
        return true;
    case Do::TrayMenuLooks: {
        PostMessageW(main, TrayMessage, 1, WM_RBUTTONUP);
        HWND popup = WaitFor([] { return FindOwnWindow(L"#32768"); });
        if (!popup) return Fail(name, "the tray menu did not open", nullptr), false;
        Sleep(300);
        if (s.shot) Screenshot(popup, s.shot);
        wchar_t looks[64] = L"";
        bool ok = MenuLooks(popup, looks, 64) && wcscmp(looks, s.text) == 0;
        PostMessageW(popup, WM_KEYDOWN, VK_ESCAPE, 1);
        if (!WaitGone(popup)) return Fail(name, "the tray menu stayed open", nullptr), false;
        return ok || (Fail(name, "the tray menu's rows look", looks), false);
    }
    case Do::TrayTip: {
        wchar_t expected[512];
        TipSearch search{Expand(s.text, expected, 512), L"", false};
        WaitFor([&] {
            search.seen[0] = 0;
            EnumWindows(MatchTip, reinterpret_cast<LPARAM>(&search));
            return search.found;
        });
        return search.found || (Fail(name, "the tray's tooltip is", search.seen), false);
    }
    case Do::OtherToFront: {
        HWND w = WaitFor([&] { return FindWindowW(s.caption, nullptr); });
        if (!w) return Fail(name, "no window of class", s.caption), false;
        Sleep(300);
        SetForegroundWindow(w);
        return WaitFor([&] { return GetForegroundWindow() == w; }) ||
               (Fail(name, "cannot bring to the front", s.caption), false);
    }
    case Do::BoxInFront: {
        HWND box = WaitDialog(L"VKS", s.text, 0xFFFF);
        if (!box) return Fail(name, "no box with", s.text), false;
        bool front = WaitFor([&] { return GetForegroundWindow() == box; });
        if (s.shot) Screenshot(GetDesktopWindow(), s.shot);
        return front || (Fail(name, "the box is not in front", s.text), false);
    }
    case Do::Centred: {
        HWND d = WaitDialog(s.text, nullptr, 0);
        RECT r, screen;
        if (!d || !GetWindowRect(d, &r)) return Fail(name, "no dialog titled", s.text), false;
        GetWindowRect(GetDesktopWindow(), &screen);
        LONG x = (screen.right - (r.right - r.left)) / 2, y = (screen.bottom - (r.bottom - r.top)) / 2;
        if (s.shot) Screenshot(GetDesktopWindow(), s.shot);
        if (labs(r.left - x) <= 1 && labs(r.top - y) <= 1) return true;
        wchar_t at[96];
        swprintf(at, 96, L"%ls at %ld,%ld, not %ld,%ld", s.text, r.left, r.top, x, y);
        return Fail(name, "dialog not centred", at), false;
    }
    case Do::BoxClearOf:
    case Do::DialogClearOf: {
        HWND box = s.action == Do::BoxClearOf ? WaitDialog(L"VKS", s.text, 0xFFFF) : WaitDialog(s.text, nullptr, 0);
        HWND message = FindDialog(s.caption, nullptr, 0);
        RECT b, m, screen, overlap;
        if (!box || !message) return Fail(name, "no box and message window", s.text), false;
        GetWindowRect(box, &b);
        GetWindowRect(message, &m);
        GetWindowRect(GetDesktopWindow(), &screen);
        if (s.shot) Screenshot(GetDesktopWindow(), s.shot);
        if (IntersectRect(&overlap, &b, &m)) return Fail(name, "the box covers the message window", s.text), false;
        return (b.left >= 0 && b.top >= 0 && b.right <= screen.right && b.bottom <= screen.bottom) ||
               (Fail(name, "the box leaves the screen", s.text), false);
    }
    case Do::ButtonText: {
        HWND d = WaitDialog(s.caption, nullptr, 0);
        wchar_t t[256] = L"";
        if (d) ControlText(d, s.id, t, 256);
        return (d && wcscmp(t, s.text) == 0) || (Fail(name, "the dialog's control reads", t), false);
    }
    case Do::IconImages: {
        HMODULE exe = LoadLibraryExW(velkorExe, nullptr, LOAD_LIBRARY_AS_DATAFILE);
        if (!exe) return Fail(name, "cannot read the resources of", velkorExe), false;
        wchar_t seen[256];
        bool ok = IconHolds(exe, s.text, seen, 256);
        if (ok && s.shot) IconPicture(exe, s.shot);
        FreeLibrary(exe);
        return ok || (Fail(name, "icon 101 holds", seen), false);
    }
    case Do::Enabled:
        return WaitFor([&] { return IsWindowEnabled(main) != 0; }) ||
               (Fail(name, "main window stays disabled", nullptr), false);
    case Do::NoOther:
        return WaitFor([&] { return !FindWindowW(s.caption, nullptr); }) ||
               (Fail(name, "a window is left of class", s.caption), false);
    case Do::Close:
        PostMessageW(main, WM_CLOSE, 0, 0);
        return true;
    case Do::Restore:
        PostMessageW(main, WM_SYSCOMMAND, SC_RESTORE, 0);
        Sleep(300);
        return IsIconic(main) || (Fail(name, "the icon opened", nullptr), false);
    case Do::Title:
        return WaitFor([&] { return TextIs(main, s.text); }) ||
               (Fail(name, "main window title is not", s.text), false);
    case Do::Disabled:
        return WaitFor([&] { return !IsWindowEnabled(main); }) ||
               (Fail(name, "main window stays enabled", nullptr), false);
    case Do::Hidden:
        return WaitFor([&] { return !IsWindowVisible(main); }) ||
               (Fail(name, "main window stays visible", nullptr), false);
    case Do::CloseOther: {
        HWND w = WaitFor([&] { return FindWindowW(s.caption, nullptr); });
        if (!w) return Fail(name, "no window of class", s.caption), false;
        Sleep(300);
        PostMessageW(w, WM_CLOSE, 0, 0);
        return true;
    }
    case Do::Pause:
        Sleep(DWORD(s.id));
        return true;
    case Do::Within:
        return true;  // RunCase times the next step
    case Do::PipeClosed:
        return WaitFor([] {
                   DWORD got = 0;
                   return !PeekNamedPipe(idlePipe, nullptr, 0, nullptr, &got, nullptr) &&
                          GetLastError() == ERROR_BROKEN_PIPE;
               }) ||
               (Fail(name, "the program still holds the pipe", nullptr), false);
    case Do::Exits: {
        if (WaitForSingleObject(velkorProcess, StepTimeoutMs) != WAIT_OBJECT_0)
            return Fail(name, "the program did not end", nullptr), false;
        DWORD code = 1;
        GetExitCodeProcess(velkorProcess, &code);
        if (code == DWORD(s.id)) return true;
        wchar_t got[32];
        swprintf(got, 32, L"%lu, not %d", static_cast<unsigned long>(code), s.id);
        return Fail(name, "exit code", got), false;
    }
    }
    return false;
}

bool WriteScript(const wchar_t* path, const char* utf8, bool shiftJis);

constexpr int LaunchAttempts = 10;

// Starts velkor.exe, or the variant named program beside it, on the
// command line (after the program's name).
bool Launch(const wchar_t* program, const wchar_t* arguments, int show, PROCESS_INFORMATION* pi) {
    wchar_t exe[MAX_PATH];
    wcsncpy(exe, velkorExe, MAX_PATH - 1);
    exe[MAX_PATH - 1] = 0;
    if (program) {
        wchar_t* name = wcsrchr(exe, L'\\');
        name = name ? name + 1 : exe;
        *name = 0;
        wcsncat(exe, program, MAX_PATH - 1 - wcslen(exe));
    }
    wchar_t command[2048];
    swprintf(command, 2048, L"\"%ls\"%ls%ls", exe, *arguments ? L" " : L"", arguments);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = WORD(show);
    *pi = {};
    // A start that the system refuses is tried again for a while (under a
    // loaded Wine a start can fail while the previous instance is still
    // being torn down); every refusal is reported with its error code, so
    // that a failing case says why.
    for (int attempt = 1;; ++attempt) {
        if (CreateProcessW(nullptr, command, nullptr, nullptr, FALSE, 0, nullptr, workDir, &si, pi)) {
            if (attempt > 1) printf("     (started at attempt %d)\n", attempt);
            return true;
        }
        DWORD error = GetLastError();
        printf("     (CreateProcessW refused the start, attempt %d: error %lu)\n", attempt,
               static_cast<unsigned long>(error));
        fflush(stdout);
        if (attempt == LaunchAttempts) return false;
        Sleep(500);
    }
}

// The second instance: its own icon and run, while the first one waits.
bool RunSecond(const char* name, const Step& s) {
    wchar_t path[MAX_PATH];
    swprintf(path, MAX_PATH, L"%ls\\second.vks", workDir);
    char utf8[1024];
    WideCharToMultiByte(CP_UTF8, 0, s.answer, -1, utf8, sizeof utf8, nullptr, nullptr);
    PROCESS_INFORMATION pi;
    if (!WriteScript(path, utf8, false) || !Launch(nullptr, path, SW_SHOWNORMAL, &pi))
        return Fail(name, "cannot start a second instance", path), false;
    DWORD firstPid = velkorPid;
    velkorPid = pi.dwProcessId;  // its windows, not the first one's
    bool ok = WaitFor([] { return FindOwnWindow(L"VksWndClass"); }) != nullptr;
    HWND box = ok ? WaitDialog(L"VKS", s.text, 0xFFFF) : nullptr;
    if (box) PostMessageW(box, WM_COMMAND, IDOK, 0);
    ok = box && WaitForSingleObject(pi.hProcess, StepTimeoutMs) == WAIT_OBJECT_0;
    if (!ok) {
        Fail(name, "the second instance did not show and end", s.text);
        TerminateProcess(pi.hProcess, 99);
    }
    velkorPid = firstPid;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return ok;
}

bool WriteScript(const wchar_t* path, const char* utf8, bool shiftJis) {
    // The folders on the way, for names with a folder of their own.
    wchar_t folder[MAX_PATH];
    wcsncpy(folder, path, MAX_PATH - 1);
    folder[MAX_PATH - 1] = 0;
    for (wchar_t* p = wcschr(folder + 3, L'\\'); p; p = wcschr(p + 1, L'\\')) {
        *p = 0;
        CreateDirectoryW(folder, nullptr);
        *p = L'\\';
    }
    static wchar_t wide[8192];
    static char bytes[16384];
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, wide, 8192);
    int m = shiftJis ? WideCharToMultiByte(932, 0, wide, n - 1, bytes, sizeof bytes, nullptr, nullptr)
                     : int(strlen(utf8));
    FILE* f = _wfopen(path, L"wb");
    if (!f) return false;
    fwrite(shiftJis ? bytes : utf8, 1, size_t(m), f);
    fclose(f);
    return true;
}

void RunCase(const Case& c, int index) {
    wchar_t* script = scriptPath;
    if (c.file) swprintf(script, MAX_PATH, L"%ls\\%ls", workDir, c.file);
    else swprintf(script, MAX_PATH, L"%ls\\case%d.vks", workDir, index);
    if (c.script && !WriteScript(script, c.script, c.shiftJis)) return Fail(c.name, "cannot write", script);
    HANDLE& idle = idlePipe;
    idle = INVALID_HANDLE_VALUE;
    if (c.idlePipe) {
        wchar_t pipe[MAX_PATH];
        swprintf(pipe, MAX_PATH, L"\\\\.\\pipe\\%ls", c.idlePipe);
        idle = CreateNamedPipeW(pipe, PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1, 4096, 4096, 0, nullptr);
        if (idle == INVALID_HANDLE_VALUE) return Fail(c.name, "cannot make the pipe", pipe);
    }
    wchar_t arguments[1024] = L"";
    if ((c.script || c.file) && !c.startIdle)
        swprintf(arguments, 1024, L"%ls%ls%ls", c.prefix, c.file ? c.file : script, c.suffix);
    PROCESS_INFORMATION pi;
    if (!Launch(c.program, arguments, c.show, &pi)) return Fail(c.name, "cannot start with", arguments);
    velkorPid = pi.dwProcessId;
    velkorProcess = pi.hProcess;
    WaitForInputIdle(pi.hProcess, 5000);
    HWND main = nullptr;
    bool ok = true;
    if (!c.program) {
        main = WaitFor([] { return FindOwnWindow(L"VksWndClass"); });
        ok = main != nullptr;
        if (!ok) Fail(c.name, "no main window", nullptr);
        if (ok && !IsIconic(main)) ok = false, Fail(c.name, "main window is not an icon", nullptr);
    }
    int step = 0;
    DWORD within = 0;
    for (const Step& s : c.steps) {
        if (!ok || s.action == Do::End) break;
        ++step;
        DWORD start = GetTickCount();
        ok = RunStep(c.name, s, main);
        if (ok && within > 0 && GetTickCount() - start > within) {
            wchar_t took[64];
            swprintf(took, 64, L"%lu ms, not %lu", static_cast<unsigned long>(GetTickCount() - start),
                     static_cast<unsigned long>(within));
            ok = false, Fail(c.name, "the step took", took);
        }
        within = s.action == Do::Within ? DWORD(s.id) : 0;
        if (!ok) printf("     (at step %d)\n", step);
    }
    if (WaitForSingleObject(pi.hProcess, 0) == WAIT_TIMEOUT) {
        TerminateProcess(pi.hProcess, 99);
        WaitForSingleObject(pi.hProcess, 5000);
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    if (idle != INVALID_HANDLE_VALUE) CloseHandle(idle);
    printf("%s %s\n", ok ? "ok  " : "FAIL", c.name);
    fflush(stdout);
}

} // namespace

// Runs a command line to its end; its exit code, or -1.
int RunToEnd(const wchar_t* command) {
    wchar_t line[2048];
    wcsncpy(line, command, 2047);
    line[2047] = 0;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi;
    if (!CreateProcessW(nullptr, line, nullptr, nullptr, FALSE, 0, nullptr, workDir, &si, &pi)) return -1;
    DWORD code = DWORD(-1);
    if (WaitForSingleObject(pi.hProcess, 60000) == WAIT_OBJECT_0) GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return int(code);
}

bool Exists(const wchar_t* path) { return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; }

bool KeyExists(const wchar_t* key) {
    HKEY k;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, key, 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
    RegCloseKey(k);
    return true;
}

// What the installer leaves for the user, or takes away again.
const wchar_t* const InstalledFiles[] = {L"velkor.exe",         L"velkor-cli.exe",      L"lha.dll",
                                         L"unzip.dll",          L"uninstall.exe",       L"README.html",
                                         L"LICENSE.txt",        L"docs\\language.html", L"examples\\hello.vks"};
// The files that carry our version information, with their original names.
const wchar_t* const VersionedFiles[] = {L"velkor.exe", L"velkor-cli.exe", L"lha.dll", L"unzip.dll"};
const wchar_t* const InstalledKeys[] = {L"Software\\Classes\\.vks", L"Software\\Classes\\Velkor.Script",
                                        L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Velkor"};

// One value of a file's version information (its first translation).
bool VersionValue(const wchar_t* file, const wchar_t* key, wchar_t* out, size_t size) {
    DWORD ignored = 0, n = GetFileVersionInfoSizeW(file, &ignored);
    if (n == 0) return false;
    std::vector<unsigned char> block(n);
    if (!GetFileVersionInfoW(file, 0, n, block.data())) return false;
    struct { WORD language, codePage; }* translation = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &length) ||
        length < sizeof *translation)
        return false;
    wchar_t path[128];
    swprintf(path, 128, L"\\StringFileInfo\\%04x%04x\\%ls", translation->language, translation->codePage, key);
    wchar_t* value = nullptr;
    if (!VerQueryValueW(block.data(), path, reinterpret_cast<void**>(&value), &length) || length == 0) return false;
    wcsncpy(out, value, size - 1);
    out[size - 1] = 0;
    return true;
}

// The version information a file must carry: the company, the copyright,
// the version and (where given) its original name.
bool Versioned(const char* name, const wchar_t* file, const wchar_t* original) {
    wchar_t value[256];
    bool ok = true;
    for (const wchar_t* key : {L"CompanyName", L"LegalCopyright", L"FileVersion", L"ProductName"})
        if (!VersionValue(file, key, value, 256) || !*value) ok = false, Fail(name, "no version information", file);
    if (original && (!VersionValue(file, L"OriginalFilename", value, 256) || _wcsicmp(value, original) != 0))
        ok = false, Fail(name, "its original name is not", original);
    return ok;
}

// An installed velkor.exe started from its folder, as the Start menu does,
// running script (or idle without one); its window once it is up.
HWND StartInstalled(const wchar_t* dir, const wchar_t* script, PROCESS_INFORMATION* pi) {
    wchar_t command[2048];
    swprintf(command, 2048, L"\"%ls\\velkor.exe\"%ls%ls", dir, script ? L" " : L"", script ? script : L"");
    STARTUPINFOW si{};
    si.cb = sizeof si;
    *pi = {};
    if (!CreateProcessW(nullptr, command, nullptr, nullptr, FALSE, 0, nullptr, workDir, &si, pi)) return nullptr;
    velkorPid = pi->dwProcessId; // its dialogs are looked for by this
    return WaitFor([] { return FindOwnWindow(L"VksWndClass"); });
}

// Installing and uninstalling over a running velkor.exe: an idle one is
// asked to close and the install replaces its files; one whose script has
// a box open does not close, and the silent install and uninstall then
// fail with status 2, leaving the program and its uninstall entry as they
// were.
bool RunningCases(const wchar_t* setup, const wchar_t* dir) {
    const char* name = "installer over a running program";
    bool ok = true;
    wchar_t command[2048], path[MAX_PATH];
    PROCESS_INFORMATION pi;
    if (!StartInstalled(dir, nullptr, &pi)) return Fail(name, "the installed program did not start", dir), false;
    swprintf(command, 2048, L"\"%ls\" /S", setup);
    int status = RunToEnd(command);
    if (status != 0) ok = false, Fail(name, "the silent install over an idle program failed", setup);
    if (WaitForSingleObject(pi.hProcess, 5000) != WAIT_OBJECT_0) ok = false, Fail(name, "the idle program was not closed", dir);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);

    swprintf(path, MAX_PATH, L"%ls\\busy.vks", workDir);
    if (!WriteScript(path, "@msgok \"busy\"\n@stop quit\n", true)) return Fail(name, "cannot write", path), false;
    wchar_t quoted[MAX_PATH + 2];
    swprintf(quoted, MAX_PATH + 2, L"\"%ls\"", path);
    HWND main = StartInstalled(dir, quoted, &pi);
    HWND box = main ? WaitDialog(L"VKS", L"busy", 0xFFFF) : nullptr;
    if (!box) return Fail(name, "the busy script's box did not appear", path), false;
    if (RunToEnd(command) != 2) ok = false, Fail(name, "a silent install over a program that cannot close did not fail", setup);
    // In place (_?=), so that the uninstaller's status is its own.
    swprintf(command, 2048, L"\"%ls\\uninstall.exe\" /S _?=%ls", dir, dir);
    if (RunToEnd(command) != 2) ok = false, Fail(name, "a silent uninstall under a program that cannot close did not fail", dir);
    swprintf(path, MAX_PATH, L"%ls\\velkor.exe", dir);
    if (!Exists(path)) ok = false, Fail(name, "the running program's files were taken", path);
    if (!KeyExists(L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Velkor"))
        ok = false, Fail(name, "the uninstall entry went while the program stays", dir);
    // The close the installer asked for ends the program once the box is answered.
    Press(box, IDOK);
    if (WaitForSingleObject(pi.hProcess, 10000) != WAIT_OBJECT_0) ok = false, Fail(name, "the program did not end", dir);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    printf("%s %s\n", ok ? "ok  " : "FAIL", "installer: over an idle program it closes it; over a busy one it fails with status 2");
    fflush(stdout);
    return ok;
}

// A double-click on a script named file in the work folder: start hands it
// to the program of its type, which must be program; the script's box
// shows text (shot: its screenshot), then its empty @var0, and the program
// ends.
bool RunThroughAssociation(const char* name, const wchar_t* file, const wchar_t* text, const char* shot,
                           const wchar_t* program) {
    wchar_t command[2048];
    swprintf(scriptPath, MAX_PATH, L"%ls\\%ls", workDir, file);
    char utf8[512], script[1024];
    WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8, nullptr, nullptr);
    snprintf(script, sizeof script, "@msgok \"%s\"\n@msgok @var0\n@stop quit\n", utf8);
    if (!WriteScript(scriptPath, script, true)) return Fail(name, "cannot write", scriptPath), false;
    swprintf(command, 2048, L"start.exe \"%ls\"", scriptPath);
    RunToEnd(command);
    HWND main = WaitFor([] { return FindWindowW(L"VksWndClass", nullptr); });
    if (!main) return Fail(name, "no program started through the association", scriptPath), false;
    GetWindowThreadProcessId(main, &velkorPid);
    velkorProcess = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, velkorPid);
    wchar_t image[MAX_PATH];
    DWORD size = MAX_PATH;
    bool ok = true;
    if (!velkorProcess || !QueryFullProcessImageNameW(velkorProcess, 0, image, &size) || _wcsicmp(image, program) != 0)
        ok = false, Fail(name, "the script did not run with", program);
    const Step steps[] = {
        {Do::Box, nullptr, text, IDOK, nullptr, shot},
        {Do::Box, nullptr, L"", IDOK},
        {Do::Exits},
    };
    for (const Step& step : steps)
        if (ok) ok = RunStep(name, step, main);
    if (velkorProcess) CloseHandle(velkorProcess);
    return ok;
}

// The installer as a user meets it: a silent install for the user alone,
// its files, Start menu entry and association; a script with a blank in
// its name opened through the association by start (what a double-click
// does), its box seen and answered; a silent uninstall that leaves none of
// it behind.
void InstallerCases(const wchar_t* setup) {
    const char* name = "installer";
    wchar_t local[MAX_PATH], programs[MAX_PATH], dir[MAX_PATH], path[MAX_PATH], command[2048];
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, 0, local)) ||
        FAILED(SHGetFolderPathW(nullptr, CSIDL_PROGRAMS, nullptr, 0, programs)))
        return Fail(name, "no folders of the user", nullptr);
    swprintf(dir, MAX_PATH, L"%ls\\Programs\\Velkor", local);
    wchar_t shortcut[MAX_PATH];
    swprintf(shortcut, MAX_PATH, L"%ls\\Velkor.lnk", programs);

    swprintf(command, 2048, L"\"%ls\" /S", setup);
    if (RunToEnd(command) != 0) return Fail(name, "the silent install failed", setup);
    bool ok = true;
    for (const wchar_t* file : InstalledFiles) {
        swprintf(path, MAX_PATH, L"%ls\\%ls", dir, file);
        if (!Exists(path)) ok = false, Fail(name, "not installed:", path);
    }
    if (!Exists(shortcut)) ok = false, Fail(name, "no Start menu entry", shortcut);
    wchar_t program[MAX_PATH], icon[MAX_PATH];
    DWORD n = MAX_PATH, m = MAX_PATH;
    swprintf(path, MAX_PATH, L"%ls\\velkor.exe", dir);
    if (FAILED(AssocQueryStringW(0, ASSOCSTR_EXECUTABLE, L".vks", L"open", program, &n)) ||
        _wcsicmp(program, path) != 0)
        ok = false, Fail(name, ".vks does not open with", path);
    if (FAILED(AssocQueryStringW(0, ASSOCSTR_DEFAULTICON, L".vks", nullptr, icon, &m)) || !wcsstr(icon, path))
        ok = false, Fail(name, ".vks does not show the icon of", path);
    n = MAX_PATH;
    if (FAILED(AssocQueryStringW(0, ASSOCSTR_EXECUTABLE, L".vks", L"edit", program, &n)) || !StrStrIW(program, L"notepad"))
        ok = false, Fail(name, ".vks has no Edit verb with Notepad", program);
    for (const wchar_t* file : VersionedFiles) {
        swprintf(path, MAX_PATH, L"%ls\\%ls", dir, file);
        ok = Versioned(name, path, file) && ok;
    }
    swprintf(path, MAX_PATH, L"%ls\\uninstall.exe", dir);
    ok = Versioned(name, path, nullptr) && ok;
    ok = Versioned(name, setup, nullptr) && ok;
    {
        HKEY k;
        DWORD size = 0, type = 0, bytes = sizeof size;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Velkor", 0,
                          KEY_READ, &k) == ERROR_SUCCESS) {
            RegQueryValueExW(k, L"EstimatedSize", nullptr, &type, reinterpret_cast<BYTE*>(&size), &bytes);
            RegCloseKey(k);
        }
        if (type != REG_DWORD || size < 100) ok = false, Fail(name, "the uninstall entry has no size", nullptr);
    }
    ok = RunningCases(setup, dir) && ok;
    swprintf(path, MAX_PATH, L"%ls\\velkor.exe", dir);

    ok = RunThroughAssociation(name, L"関連 付け.vks", L"関連付けで実行", "association", path) && ok;

    // The uninstaller hands over to a copy of itself and returns at once.
    swprintf(command, 2048, L"\"%ls\\uninstall.exe\" /S", dir);
    if (RunToEnd(command) != 0) ok = false, Fail(name, "the silent uninstall failed", dir);
    if (!WaitFor([&] { return !Exists(dir); })) ok = false, Fail(name, "a folder is left:", dir);
    if (Exists(shortcut)) ok = false, Fail(name, "the Start menu entry is left:", shortcut);
    for (const wchar_t* key : InstalledKeys)
        if (KeyExists(key)) ok = false, Fail(name, "a registry key is left:", key);
    n = MAX_PATH;
    if (SUCCEEDED(AssocQueryStringW(0, ASSOCSTR_EXECUTABLE, L".vks", L"open", program, &n)))
        ok = false, Fail(name, ".vks still opens with", program);
    printf("%s %s\n", ok ? "ok  " : "FAIL", "installer: silent install, association, silent uninstall");
    fflush(stdout);
}

// The MSI as an IT department deploys it: msiexec /i /qn for the whole
// machine, into Program Files with the Start menu entry and the
// association of the machine; a script run through the association; then
// msiexec /x /qn, after which none of it is left.
void MsiCases(const wchar_t* msi) {
    const char* name = "msi";
    wchar_t files[MAX_PATH], dir[MAX_PATH], path[MAX_PATH], command[2048];
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, 0, files))) return Fail(name, "no Program Files", nullptr);
    swprintf(dir, MAX_PATH, L"%ls\\Velkor", files);
    // The machine's Start menu; Wine's installer service puts a machine's
    // entry into the user's menu, so that one counts there too.
    auto shortcut = [&](wchar_t* out) {
        wchar_t menu[MAX_PATH];
        for (int folder : {CSIDL_COMMON_PROGRAMS, CSIDL_PROGRAMS}) {
            if (FAILED(SHGetFolderPathW(nullptr, folder, nullptr, 0, menu))) continue;
            swprintf(out, MAX_PATH, L"%ls\\Velkor.lnk", menu);
            if (Exists(out)) return true;
        }
        return false;
    };
    swprintf(command, 2048, L"msiexec.exe /i \"%ls\" /qn", msi);
    if (RunToEnd(command) != 0) return Fail(name, "msiexec /i /qn failed", msi);
    bool ok = true;
    for (const wchar_t* file : InstalledFiles) {
        if (wcscmp(file, L"uninstall.exe") == 0) continue; // Windows Installer uninstalls
        swprintf(path, MAX_PATH, L"%ls\\%ls", dir, file);
        if (!Exists(path)) ok = false, Fail(name, "not installed:", path);
    }
    if (!shortcut(path)) ok = false, Fail(name, "no Start menu entry", dir);
    wchar_t program[MAX_PATH];
    DWORD n = MAX_PATH;
    swprintf(path, MAX_PATH, L"%ls\\velkor.exe", dir);
    if (FAILED(AssocQueryStringW(0, ASSOCSTR_EXECUTABLE, L".vks", L"open", program, &n)) || _wcsicmp(program, path) != 0)
        ok = false, Fail(name, ".vks does not open with", path);

    ok = RunThroughAssociation(name, L"msi.vks", L"MSIから実行", nullptr, path) && ok;

    swprintf(command, 2048, L"msiexec.exe /x \"%ls\" /qn", msi);
    if (RunToEnd(command) != 0) ok = false, Fail(name, "msiexec /x /qn failed", msi);
    if (Exists(dir)) ok = false, Fail(name, "a folder is left:", dir);
    if (shortcut(path)) ok = false, Fail(name, "the Start menu entry is left:", path);
    n = MAX_PATH;
    if (SUCCEEDED(AssocQueryStringW(0, ASSOCSTR_EXECUTABLE, L".vks", L"open", program, &n)))
        ok = false, Fail(name, ".vks still opens with", program);
    printf("%s %s\n", ok ? "ok  " : "FAIL", "msi: per-machine install, association, a script run, clean uninstall");
    fflush(stdout);
}

int wmain(int argc, wchar_t** argv) {
    if (argc == 5 && wcscmp(argv[1], L"--msi") == 0) {
        workDir = argv[3];
        shotDir = argv[4];
        MsiCases(argv[2]);
        printf("%d failure(s)\n", failures);
        return failures == 0 ? 0 : 1;
    }
    if (argc == 5 && wcscmp(argv[1], L"--installer") == 0) {
        workDir = argv[3];
        shotDir = argv[4];
        InstallerCases(argv[2]);
        printf("%d failure(s)\n", failures);
        return failures == 0 ? 0 : 1;
    }
    if (argc < 4) {
        fprintf(stderr, "usage: e2e_driver VELKOR_EXE WORK_DIR SHOT_DIR [CASE_SUBSTRING]\n");
        return 2;
    }
    velkorExe = argv[1];
    workDir = argv[2];
    shotDir = argv[3];
    int index = 0;
    bool englishPass = GetEnvironmentVariableW(L"VELKOR_E2E_ENGLISH", nullptr, 0) > 0;
    for (const Case& c : cases) {
        ++index;
        if (c.english != englishPass) continue;
        if (argc > 4) {
            char filter[256];
            WideCharToMultiByte(CP_UTF8, 0, argv[4], -1, filter, sizeof filter, nullptr, nullptr);
            if (!strstr(c.name, filter)) continue;
        }
        RunCase(c, index);
    }
    printf("%d failure(s)\n", failures);
    return failures == 0 ? 0 : 1;
}
