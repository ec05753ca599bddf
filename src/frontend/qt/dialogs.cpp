// The program's dialogs on the desktop: message boxes, the input, menu,
// message and about dialogs laid out after the Windows program's templates
// (their sizes are minimums here, in dialog units of the dialog's font, so
// that a larger font or scale grows them instead of cutting texts), and
// the open-file dialog. Texts cross here as UTF-8.
#include "frontend/dialogs.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <cstring>

#include "common/encoding.h"
#include "common/texts.h"
#include "frontend/qt/qtfront.h"
#include "platform/files.h"

namespace vk::qt {

namespace {

QString Utf8(const char* text) { return QString::fromUtf8(text); }
QString Label(TextId id) { return QString::fromUtf8(Text(id)); }

// Dialog units of the widget's font: a quarter of the average character's
// width, an eighth of its height.
int UnitsX(const QWidget* w, int units) { return (units * w->fontMetrics().averageCharWidth() + 3) / 4; }
int UnitsY(const QWidget* w, int units) { return (units * w->fontMetrics().height() + 7) / 8; }

void SetMinimumUnits(QWidget* w, int x, int y) { w->setMinimumSize(UnitsX(w, x), UnitsY(w, y)); }

void KeepMessageWindowInSight(QWidget* box);

// Every dialog is modal to the run and owned by the main window; a
// destroyed main window closes them (CloseOpenDialogs). Once shown, it is
// moved off the message window of @msg.
void Prepare(QDialog& d, const char* name, const QString& caption) {
    QTimer::singleShot(0, &d, [&d] { KeepMessageWindowInSight(&d); });
    d.setObjectName(QLatin1String(name));
    d.setWindowTitle(caption);
    d.setWindowModality(Qt::ApplicationModal);
    d.setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    ShowRunState();
}

QPushButton* Button(QDialog& d, TextId text, bool isDefault) {
    auto* b = new QPushButton(Label(text), &d);
    b->setDefault(isDefault);
    b->setAutoDefault(isDefault);
    SetMinimumUnits(b, 50, 14);
    return b;
}

// The message window of @msg: no button, and neither Esc nor its close
// button removes it; only the script does.
class MessageWindowWidget : public QDialog {
public:
    QLabel* text;
    MessageWindowWidget() : QDialog(MainWindow()) {
        setObjectName(QLatin1String(MessageName));
        setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
        auto* layout = new QVBoxLayout(this);
        text = new QLabel(this);
        text->setWordWrap(true);
        text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        SetMinimumUnits(text, 176, 49);
        layout->addWidget(text);
    }

protected:
    void closeEvent(QCloseEvent* e) override { e->ignore(); }
    void keyPressEvent(QKeyEvent* e) override {
        if (e->key() != Qt::Key_Escape) QDialog::keyPressEvent(e);
    }
};

QPointer<MessageWindowWidget> messageWindow;

// A dialog never hides the message window of @msg: one that would overlap
// it goes below it, else beside it (right, then left), else above it,
// wherever it fits on the screen; where none fits it stays.
void KeepMessageWindowInSight(QWidget* box) {
    if (!messageWindow || !messageWindow->isVisible() || !box->isVisible()) return;
    QRect b = box->frameGeometry();
    QRect m = messageWindow->frameGeometry();
    if (!b.intersects(m)) return;
    QScreen* screen = box->screen();
    if (screen == nullptr) return;
    QRect area = screen->availableGeometry();
    constexpr int Gap = 4;
    const QPoint places[] = {
        {b.left(), m.bottom() + 1 + Gap},
        {m.right() + 1 + Gap, b.top()},
        {m.left() - Gap - b.width(), b.top()},
        {b.left(), m.top() - Gap - b.height()},
    };
    for (const QPoint& p : places) {
        if (!area.contains(QRect(p, b.size()))) continue;
        box->move(p);
        return;
    }
}

void SetMessageTexts(const char* caption, const char* text) {
    messageWindow->setWindowTitle(Utf8(caption));
    messageWindow->text->setText(Utf8(text));
}

// One filter of the open dialog in the form the dialog reads, from a
// description and a pattern list ("*.vks;*.txt").
QString NameFilter(const char* description, const char* patterns) {
    QString p = Utf8(patterns).trimmed();
    p.replace(QLatin1Char(';'), QLatin1Char(' '));
    QString d = Utf8(description).trimmed();
    if (d.contains(QLatin1Char('(') + p + QLatin1Char(')'))) return d;
    return d + QStringLiteral(" (") + p + QLatin1Char(')');
}

} // namespace

QWidget* MessageWindow() { return messageWindow.data(); }

void RaiseOpenDialog() {
    QWidget* open = QApplication::activeModalWidget();
    if (open == nullptr) open = messageWindow.data();
    if (open == nullptr) return;
    open->raise();
    open->activateWindow();
}

void CloseOpenDialogs() {
    if (messageWindow) messageWindow->deleteLater();
    messageWindow = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QDialog*>(w); d != nullptr && d->isVisible()) d->reject();
}

} // namespace vk::qt

namespace vk::frontend {

using namespace vk::qt;

int ShowBox(const char* text, BoxIcon icon) {
    QMessageBox box(MainWindow());
    Prepare(box, BoxName, Label(TextId::BoxCaption));
    box.setText(Utf8(text));
    box.setTextFormat(Qt::PlainText);
    switch (icon) {
    case BoxIcon::Information: box.setIcon(QMessageBox::Information); break;
    case BoxIcon::Exclamation: box.setIcon(QMessageBox::Warning); break;
    case BoxIcon::Stop: box.setIcon(QMessageBox::Critical); break;
    case BoxIcon::Question: box.setIcon(QMessageBox::Question); break;
    }
    if (icon == BoxIcon::Question) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        box.button(QMessageBox::Yes)->setText(Label(TextId::YesButton));
        box.button(QMessageBox::No)->setText(Label(TextId::NoButton));
    } else {
        box.setStandardButtons(QMessageBox::Ok);
    }
    int r = box.exec();
    return r == QMessageBox::Ok || r == QMessageBox::Yes ? 1 : 0;
}

int InputDialog(const char* prompt, char* answer, size_t size) {
    if (size == 0) return 0;
    QDialog d(MainWindow());
    Prepare(d, InputName, Label(TextId::InputCaption));
    auto* grid = new QGridLayout(&d);
    auto* text = new QLabel(Utf8(prompt), &d);
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    SetMinimumUnits(text, 121, 83);
    auto* edit = new QLineEdit(&d);
    edit->setMaxLength(254); // as many characters as the Windows dialog takes
    SetMinimumUnits(edit, 176, 16);
    QPushButton* ok = Button(d, TextId::OkButton, true);
    QPushButton* cancel = Button(d, TextId::CancelButton, false);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    buttons->addStretch();
    grid->addWidget(text, 0, 0);
    grid->addLayout(buttons, 0, 1);
    grid->addWidget(edit, 1, 0, 1, 2);
    QObject::connect(ok, &QPushButton::clicked, &d, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, &d, &QDialog::reject);
    edit->setFocus();
    if (d.exec() != QDialog::Accepted) return 0;
    CopyUtf8(edit->text().toUtf8().constData(), answer, size);
    return 1;
}

int MenuDialog(const char* title, const char* const* captions, int count) {
    QDialog d(MainWindow());
    Prepare(d, MenuName, Utf8(title));
    auto* layout = new QVBoxLayout(&d);
    auto* list = new QListWidget(&d);
    SetMinimumUnits(list, 177, 103);
    for (int i = 0; i < count; ++i) list->addItem(Utf8(captions[i]));
    list->setCurrentRow(-1); // nothing is selected
    QPushButton* run = Button(d, TextId::MenuRunButton, true);
    QPushButton* close = Button(d, TextId::MenuCloseButton, false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(run);
    buttons->addStretch();
    buttons->addWidget(close);
    buttons->addStretch();
    layout->addWidget(list);
    layout->addLayout(buttons);
    int chosen = -1;
    // 実行 with nothing selected does nothing: the dialog stays.
    QObject::connect(run, &QPushButton::clicked, &d, [&] {
        QList<QListWidgetItem*> selected = list->selectedItems();
        if (selected.isEmpty()) return;
        chosen = list->row(selected.first());
        d.accept();
    });
    QObject::connect(close, &QPushButton::clicked, &d, &QDialog::reject);
    list->setFocus();
    if (d.exec() != QDialog::Accepted) return -1;
    return chosen;
}

void MessageWindowShow(const char* caption, const char* text) {
    if (messageWindow) {
        // Neither moved nor brought to the front: only its texts change.
        SetMessageTexts(caption, text);
        return;
    }
    messageWindow = new MessageWindowWidget;
    SetMessageTexts(caption, text);
    messageWindow->show();
}

void MessageWindowDestroy() {
    if (!messageWindow) return;
    delete messageWindow.data();
    messageWindow = nullptr;
}

int ChooseFile(const char* filter, const char* defaultExtension, char* path, size_t size) {
    QStringList filters;
    for (const char* p = filter; *p != '\0';) {
        const char* patterns = p + strlen(p) + 1;
        if (*patterns == '\0') break;
        filters << NameFilter(p, patterns);
        p = patterns + strlen(patterns) + 1;
    }
    QFileDialog d(MainWindow(), Label(TextId::OpenFileTitle));
    d.setObjectName(QLatin1String(FileName));
    d.setWindowModality(Qt::ApplicationModal);
    // The program's own dialog, the same on every desktop (and for a driver).
    d.setOption(QFileDialog::DontUseNativeDialog);
    d.setAcceptMode(QFileDialog::AcceptOpen);
    // A new name is accepted too, as on Windows once the user confirms it.
    d.setFileMode(QFileDialog::AnyFile);
    d.setNameFilters(filters);
    d.setDefaultSuffix(Utf8(defaultExtension));
    d.setDirectory(QDir::currentPath());
    if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty()) return 0;
    QByteArray chosen = QDir::toNativeSeparators(d.selectedFiles().first()).toUtf8();
    if (size_t(chosen.size()) >= size) return 0; // a path cut short would name another file
    memcpy(path, chosen.constData(), size_t(chosen.size()) + 1);
    // The directory of the chosen file becomes the current one.
    platform::ChangeDirectory(QFileInfo(d.selectedFiles().first()).absolutePath().toUtf8().constData());
    return 1;
}

void AboutBox(const char* text) {
    QDialog d(MainWindow());
    Prepare(d, AboutName, Label(TextId::BoxCaption));
    auto* layout = new QVBoxLayout(&d);
    auto* frame = new QGroupBox(&d);
    auto* inner = new QVBoxLayout(frame);
    auto* label = new QLabel(Utf8(text), frame);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    SetMinimumUnits(label, 159, 40);
    inner->addWidget(label);
    QPushButton* ok = Button(d, TextId::OkButton, true);
    QObject::connect(ok, &QPushButton::clicked, &d, &QDialog::accept);
    layout->addWidget(frame);
    layout->addWidget(ok, 0, Qt::AlignHCenter);
    ok->setFocus();
    d.exec();
}

} // namespace vk::frontend
