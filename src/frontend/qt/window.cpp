// The desktop's main window as the shell sees it (frontend/window.h): the
// queue of the shell's messages, the run loop's pump, the wait for a
// launched program, the small window that takes drops and the
// notification-area icon with the command menu.
#include "frontend/window.h"

#include <QAbstractEventDispatcher>
#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QSocketNotifier>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>

#include <xcb/xcb.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <thread>

#include "common/encoding.h"
#include "compiler/compiler.h"
#include "compiler/workarea.h"
#include "common/texts.h"
#include "frontend/dialogs.h"
#include "frontend/qt/qtfront.h"
#include "frontend/queue.h"
#include "shell/shell.h"

namespace vk::qt {

namespace {

using frontend::PostedMessage;

// The queue of the shell's messages. The window system's events never
// reach the shell directly: they are turned into posts here, so that the
// run loop takes one message a pass.
frontend::MessageQueue queue;

bool mainDestroyed = false;
bool windowEnabled = true;

// Non-zero while the pump (or the @sync wait) lets the window system's
// events through: the queue is then the run loop's to take, one message a
// pass, and the application's own delivery leaves it alone. A dispatch
// clears it for its duration, so the modal loops of the dialogs it opens
// deliver the shell's messages, as a window's modal loops do.
int pumpingEvents = 0;
QTimer* delivery = nullptr;      // delivers the queue from the application's loops
QEventLoop* syncWait = nullptr;  // the @sync wait, ended by any post

struct Drop {
    QStringList paths;
};

class IconWindow;
IconWindow* window = nullptr;
QMenu* menu = nullptr;
QSystemTrayIcon* tray = nullptr;
QLabel* label = nullptr;
QString title = QStringLiteral("Velkor");

bool QueueEmpty() { return queue.Empty(); }

// Takes one message and hands it to the shell; false when none waits.
bool DeliverOne() {
    if (QueueEmpty() || mainDestroyed) return false;
    PostedMessage m = queue.Pop();
    int outer = pumpingEvents;
    pumpingEvents = 0;
    if (ShellDispatch(m.message, m.param) == 0 && m.message == MsgClose) frontend::DestroyMainWindow();
    pumpingEvents = outer;
    ShowRunState();
    if (!QueueEmpty() && delivery != nullptr && !mainDestroyed) delivery->start();
    return true;
}

void Deliver() {
    if (pumpingEvents > 0) return; // the run loop takes it
    DeliverOne();
}

// ---- the look-ahead ticker ---------------------------------------------------

// Asking the window system whether anything waits costs far more than a
// step, so the run loop asks only when the hint is set: by the program's
// own posts, and by a ticker thread every LookAfter while the run loop
// looks. A stop and any other event are thus taken within a few
// milliseconds. A whole period without a look (no run, or one long step)
// parks the ticker until the next look, so an idle program has nothing
// ticking.
constexpr auto LookAfter = std::chrono::milliseconds(2);
std::atomic<bool> lookedSinceTick{false};
std::atomic<bool> tickerParked{false};
bool tickerStarted = false;

void Tick() {
    for (;;) {
        std::this_thread::sleep_for(LookAfter);
        if (lookedSinceTick.exchange(false)) {
            frontend::messageHint.store(1);
            continue;
        }
        // Parked before the hint is set: the look the hint brings, or one
        // already under way, then finds the ticker parked and wakes it.
        tickerParked.store(true);
        frontend::messageHint.store(1);
        tickerParked.wait(true);
    }
}

void NoteLook() {
    lookedSinceTick.store(true);
    if (!tickerStarted) {
        tickerStarted = true;
        std::thread(Tick).detach();
    }
    frontend::messageHint.store(0);
    if (tickerParked.exchange(false)) tickerParked.notify_one();
}

// ---- the state the window and the icon show ---------------------------------

struct ShownState {
    uint16_t running;
    uint16_t waiting;
    uint32_t loads;
    QString title;
    bool operator==(const ShownState&) const = default;
};
ShownState shown{0xFFFF, 0, 0, {}};

// The tip: the window's title, then the script's file name and whether it
// runs, waits for a program or is idle.
QString Tip() {
    QString tip = title + QLatin1Char('\n');
    if (scriptComplete == 1 && workArea != nullptr)
        tip += QFileInfo(QString::fromUtf8(workArea->scriptPath)).fileName() + QStringLiteral(": ");
    TextId state = running == 0 ? TextId::StateIdle : waitingForSync == 1 ? TextId::StateWaiting : TextId::StateRunning;
    return tip + QString::fromUtf8(Text(state));
}

} // namespace

void ShowRunState() {
    if (window == nullptr) return;
    ShownState now{running, waitingForSync, runTally.loads, title};
    if (now == shown) return;
    bool retitled = now.title != shown.title;
    shown = now;
    QString tip = Tip();
    label->setText(tip);
    // Wide enough for the title in the frame, with room for its buttons.
    if (retitled) label->setMinimumWidth(label->fontMetrics().horizontalAdvance(title) + 140);
    if (tray != nullptr) tray->setToolTip(tip);
}

namespace {

// The commands in the order of the system menu, then 終了. While a run is
// active only 停止 is offered; otherwise everything but it.
constexpr MenuCommand MenuOrder[] = {CmdOpenAndRun, CmdReloadAndRun, CmdRun, CmdStop, CmdAbout};

TextId CommandText(MenuCommand id) {
    switch (id) {
    case CmdOpenAndRun: return TextId::MenuOpenAndRun;
    case CmdRun: return TextId::MenuRun;
    case CmdStop: return TextId::MenuStop;
    case CmdReloadAndRun: return TextId::MenuReloadAndRun;
    case CmdAbout: return TextId::MenuAbout;
    }
    return TextId::MenuAbout;
}

void GreyByState() {
    for (QAction* a : menu->actions()) {
        QVariant id = a->data();
        if (!id.isValid()) continue;
        a->setEnabled((id.toInt() == CmdStop) == (running == 1));
    }
}

QMenu* MakeMenu(QWidget* owner) {
    auto* m = new QMenu(owner);
    for (MenuCommand id : MenuOrder) {
        QAction* a = m->addAction(QString::fromUtf8(Text(CommandText(id))));
        a->setData(int(id));
        QObject::connect(a, &QAction::triggered, [id] { frontend::PostShellMessage(MsgSysCommand, id); });
    }
    m->addSeparator();
    QAction* exit = m->addAction(QString::fromUtf8(Text(TextId::MenuExit)));
    // 終了 is the window's close: deferred while a run is on the stack.
    QObject::connect(exit, &QAction::triggered, [] { frontend::PostShellMessage(MsgClose, 0); });
    QObject::connect(m, &QMenu::aboutToShow, GreyByState);
    return m;
}

// A double-click runs the loaded script (as the icon's open request does),
// only while the window takes input.
void QueryOpen() {
    if (windowEnabled) frontend::PostShellMessage(MsgQueryOpen, 0);
}

class IconWindow : public QWidget {
public:
    IconWindow() {
        // A small window that is never maximized.
        setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                       Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
        setAcceptDrops(true);
        setWindowTitle(title);
        auto* layout = new QVBoxLayout(this);
        // Its size follows its texts; the user neither resizes nor maximizes it.
        layout->setSizeConstraint(QLayout::SetFixedSize);
        label = new QLabel(this);
        label->setAlignment(Qt::AlignCenter);
        layout->addWidget(label);
    }

protected:
    void closeEvent(QCloseEvent* e) override {
        // The close goes through the shell, which may defer it.
        e->ignore();
        if (!mainDestroyed) frontend::PostShellMessage(MsgClose, 0);
    }
    void mouseDoubleClickEvent(QMouseEvent*) override { QueryOpen(); }
    void contextMenuEvent(QContextMenuEvent* e) override { menu->popup(e->globalPos()); }
    void dragEnterEvent(QDragEnterEvent* e) override {
        if (windowEnabled && e->mimeData()->hasUrls()) e->acceptProposedAction();
    }
    void dropEvent(QDropEvent* e) override {
        QStringList paths;
        for (const QUrl& url : e->mimeData()->urls())
            if (url.isLocalFile()) paths << url.toLocalFile();
        if (paths.isEmpty()) return;
        e->acceptProposedAction();
        PostDrop(paths);
    }
};

// A close of the main window from the desktop (its frame's close button,
// the taskbar, a window list) while a dialog is open: Qt holds back the
// close event of a window blocked by a modal dialog, so the window
// manager's request is read here and goes to the shell like any close,
// which ends the run after the step that keeps the dialog open.
class CloseRequests : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t" || window == nullptr || !window->isWindow()) return false;
        auto* event = static_cast<xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7F) != XCB_CLIENT_MESSAGE) return false;
        auto* client = reinterpret_cast<xcb_client_message_event_t*>(event);
        if (client->window != xcb_window_t(window->winId()) || client->format != 32) return false;
        if (client->type != Atom("WM_PROTOCOLS") || client->data.data32[0] != Atom("WM_DELETE_WINDOW")) return false;
        if (QApplication::activeModalWidget() == nullptr) return false; // Qt delivers it itself
        if (!mainDestroyed) frontend::PostShellMessage(MsgClose, 0);
        return true;
    }

private:
    static xcb_atom_t Atom(const char* name) {
        auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
        if (x11 == nullptr) return xcb_atom_t(XCB_ATOM_NONE);
        xcb_connection_t* c = x11->connection();
        xcb_intern_atom_reply_t* r =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, uint16_t(strlen(name)), name), nullptr);
        xcb_atom_t atom = r != nullptr ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(r);
        return atom;
    }
};
CloseRequests closeRequests;

} // namespace

bool Start() {
    mainDestroyed = false;
    windowEnabled = true;
    queue = {};
    title = QStringLiteral("Velkor");
    shown = ShownState{0xFFFF, 0, 0, {}};
    delivery = new QTimer;
    delivery->setSingleShot(true);
    delivery->setInterval(0);
    QObject::connect(delivery, &QTimer::timeout, Deliver);
    window = new IconWindow;
    if (qApp->nativeInterface<QNativeInterface::QX11Application>() != nullptr)
        qApp->installNativeEventFilter(&closeRequests);
    menu = MakeMenu(window);
    // The installed icon: from the icon theme, else beside the program's
    // bin/ (a prefix whose theme cache is not brought up to date).
    QIcon icon = QIcon::fromTheme(QStringLiteral("velkor"));
    if (icon.isNull())
        icon = QIcon(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/icons/hicolor/32x32/apps/velkor.png"));
    if (icon.availableSizes().isEmpty()) icon = window->style()->standardIcon(QStyle::SP_FileIcon);
    window->setWindowIcon(icon);
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        tray = new QSystemTrayIcon(icon, window);
        tray->setContextMenu(menu);
        QObject::connect(tray, &QSystemTrayIcon::activated, [](QSystemTrayIcon::ActivationReason why) {
            if (why == QSystemTrayIcon::DoubleClick) QueryOpen();
            // A click brings the dialog the script has open to the front.
            if (why == QSystemTrayIcon::Trigger) RaiseOpenDialog();
        });
        tray->show();
    }
    ShowRunState();
    window->show();
    if (CreateWorkArea() != 1) {
        frontend::ShowBox(Text(TextId::NoMemory), frontend::BoxIcon::Stop);
        frontend::DestroyMainWindow();
        return false;
    }
    frontend::PostShellMessage(UM_COMMANDLINE, 0);
    return true;
}

void RunUntilDestroyed() {
    while (!mainDestroyed) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        ShowRunState();
    }
}

bool Destroyed() { return mainDestroyed; }
QWidget* MainWindow() { return window; }
QMenu* CommandMenu() { return menu; }
QSystemTrayIcon* TrayIcon() { return tray; }

void PostDrop(const QStringList& paths) {
    if (!windowEnabled || mainDestroyed) return;
    auto* drop = new Drop{paths};
    frontend::PostShellMessage(MsgDropFiles, reinterpret_cast<uintptr_t>(drop));
}

} // namespace vk::qt

namespace vk::frontend {

using namespace vk::qt;

void PostShellMessage(uint16_t message, uintptr_t param) {
    if (mainDestroyed) return;
    if (!queue.Push(PostedMessage{message, param})) {
        fprintf(stderr, "velkor: message queue full, message %u lost\n", message);
        if (message == MsgDropFiles) DropFinish(param);
        return;
    }
    messageHint.store(1, std::memory_order_relaxed);
    if (delivery != nullptr) delivery->start();
    if (syncWait != nullptr) syncWait->quit();
}

// Takes one waiting message; without one, lets the window system's
// pending events through (they turn into posts) and takes one of those.
bool PumpOneMessage() {
    NoteLook();
    ShowRunState();
    if (DeliverOne()) {
        messageHint.store(1, std::memory_order_relaxed); // more may wait
        return true;
    }
    ++pumpingEvents;
    QCoreApplication::processEvents();
    --pumpingEvents;
    if (!DeliverOne()) return false;
    messageHint.store(1, std::memory_order_relaxed);
    return true;
}

void WaitForMessageOrProcess(platform::ProcessHandle process, int timeoutMs) {
    if (!QueueEmpty() || mainDestroyed) return;
    ShowRunState();
    QEventLoop wait;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &wait, &QEventLoop::quit);
    if (timeoutMs >= 0) timer.start(timeoutMs);
    intptr_t fd = platform::ProcessWaitDescriptor(process);
    QSocketNotifier* ended = nullptr;
    if (fd >= 0) {
        ended = new QSocketNotifier(qintptr(fd), QSocketNotifier::Read);
        QObject::connect(ended, &QSocketNotifier::activated, &wait, &QEventLoop::quit);
    }
    syncWait = &wait;
    ++pumpingEvents;
    wait.exec();
    --pumpingEvents;
    syncWait = nullptr;
    delete ended;
}

void SetMainTitle(const char* text) {
    title = QString::fromUtf8(text);
    if (window == nullptr) return;
    window->setWindowTitle(title);
    ShowRunState();
}

void GetMainTitle(char* buffer, size_t size) { CopyUtf8(title.toUtf8().constData(), buffer, size); }

// Where the icon is, the window goes and the icon stays, as on Windows;
// without one the window is the only way to stop or close the program, so
// it stays.
void HideMainWindow() {
    if (window != nullptr && tray != nullptr) window->hide();
}

void EnableMainWindow(bool enable) { windowEnabled = enable; }

void DestroyMainWindow() {
    if (mainDestroyed) return;
    mainDestroyed = true;
    while (!queue.Empty())
        if (PostedMessage m = queue.Pop(); m.message == MsgDropFiles) DropFinish(m.param);
    ShellDispatch(MsgDestroy, 0);
    CloseOpenDialogs();
    if (syncWait != nullptr) syncWait->quit();
    // The widgets go once the loops that may still use them have returned.
    if (window != nullptr) window->deleteLater();
    if (delivery != nullptr) delivery->deleteLater();
    window = nullptr;
    menu = nullptr;
    tray = nullptr;
    label = nullptr;
    delivery = nullptr;
    if (QAbstractEventDispatcher* d = QAbstractEventDispatcher::instance()) d->wakeUp();
}

int DropCount(uintptr_t drop) { return int(reinterpret_cast<const Drop*>(drop)->paths.size()); }

size_t DropPath(uintptr_t drop, int index, char* buffer, size_t size) {
    const Drop* d = reinterpret_cast<const Drop*>(drop);
    if (index < 0 || index >= d->paths.size()) {
        if (size > 0) buffer[0] = '\0';
        return 0;
    }
    return CopyUtf8(d->paths[index].toUtf8().constData(), buffer, size);
}

void DropFinish(uintptr_t drop) { delete reinterpret_cast<Drop*>(drop); }

} // namespace vk::frontend
