/*
 * Shows one small fixed-size window either as a timed welcome or as an about box, told apart by
 * mWelcome. The constructor lays out pictures and texts, lets presses fall through the plain
 * labels to the window, and puts an event filter on the two link labels for hovering and opening.
 * During the welcome the timer closes the window, while presses, Escape and the title bar's close
 * button are held off. Closing deletes the window, and Instance then builds a new one when next
 * asked.
 */
#include "Window2.h"

#include "MakerInfo.h"
#include "platform/FitLabel.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPixmap>
#include <QPointer>
#include <QUrl>

Q_LOGGING_CATEGORY(lcWindow2, "marnook.about")

namespace {

constexpr int cWelcomeMs = 1500;
const QString cIconPicture = QStringLiteral(":/marnook/icn_Marnook_064.png");
const QString cLogoPicture = QStringLiteral(":/marnook/Logo.png");

void placeText(QLabel &label, const QString &name, const QRect &geometry, const QString &text)
{
    label.setObjectName(name);
    label.setGeometry(geometry);
    label.setTextFormat(Qt::PlainText);
    label.setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Addresses and notice are build settings of any length: a long one gets a smaller font
    // rather than losing its ends.
    FitLabel::SetText(label, text);
}

void placePicture(QLabel &label, const QString &name, const QRect &geometry, const QString &file)
{
    label.setObjectName(name);
    label.setGeometry(geometry);
    // QPixmap keeps what it has loaded in its cache: later showings reuse it.
    const QPixmap picture(file);
    // A missing picture is only logged; the label stays empty and the window still opens.
    if (picture.isNull())
        qCWarning(lcWindow2) << "picture missing:" << file;
    label.setPixmap(picture);
}

void openAddress(const QString &address)
{
    if (!QDesktopServices::openUrl(QUrl(address)))
        qCWarning(lcWindow2) << "no handler opened" << address;
}

}

Window2 *Window2::Instance()
{
    // The QPointer turns null when the closed window is deleted, which is what makes the next call
    // build a new one. Callers should not keep the plain pointer beyond the window's closing.
    static QPointer<Window2> sInstance;
    if (!sInstance)
        sInstance = new Window2;
    return sInstance;
}

QString Window2::WebPage()
{
    return QString::fromUtf8(cMakerWebPage);
}

QString Window2::MailLink()
{
    return QStringLiteral("mailto:") + QString::fromUtf8(cMakerMailAddress);
}

Window2::Window2(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("Window2"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Marnook"));
    setFixedSize(330, 151);
    setAutoFillBackground(true);
    // Black on white whatever the system's colours are; setLinkLook returns a link to the same
    // black.
    QPalette white = palette();
    white.setColor(QPalette::Window, QColor(0xFF, 0xFF, 0xFF));
    white.setColor(QPalette::WindowText, QColor(0x00, 0x00, 0x00));
    setPalette(white);

    placePicture(Canvas1, QStringLiteral("Canvas1"), {10, 8, 64, 64}, cIconPicture);
    placePicture(Canvas2, QStringLiteral("Canvas2"), {80, 0, 240, 69}, cLogoPicture);
    // Stands only until StaticText4_Open, further down, puts in the application's version.
    placeText(StaticText4, QStringLiteral("StaticText4"), {216, 66, 100, 20}, QStringLiteral("v 0.0.0"));
    // The address as a person reads it; the press opens the mail link.
    placeText(StaticText3, QStringLiteral("StaticText3"), {133, 88, 183, 16}, QString::fromUtf8(cMakerMailAddress));
    placeText(StaticText2, QStringLiteral("StaticText2"), {133, 108, 183, 16}, WebPage());
    // The texts are right-aligned, so the right edge is what counts: -29 + 347 = 318, close to the
    // 316 of the lines above. The label's first 29 pixels lie outside the window.
    placeText(StaticText1, QStringLiteral("StaticText1"), {-29, 130, 347, 20},
              QString::fromUtf8(cMakerRightsNotice));

    // Presses on pictures and plain texts belong to the window, which closes in about mode.
    for (QLabel *plain : {&Canvas1, &Canvas2, &StaticText4, &StaticText1})
        plain->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The links keep their mouse events, and eventFilter sees these before the labels do.
    for (QLabel *link : {&StaticText2, &StaticText3}) {
        link->setCursor(Qt::PointingHandCursor);
        link->installEventFilter(this);
        setLinkLook(*link, false);
    }
    StaticText4_Open();

    // Only set up here. Welcome starts it, so an about window stays open.
    Timer1.setSingleShot(true);
    Timer1.setInterval(cWelcomeMs);
    connect(&Timer1, &QTimer::timeout, this, &Window2::Timer1_Action);
}

void Window2::Welcome()
{
    // Set before the window is shown, because the press, key and close handlers all go by it.
    mWelcome = true;
    Timer1.start();
    // QDialog::exec honours WA_DeleteOnClose by deleting the dialog before it returns, so no
    // member may be used after this line.
    exec();
}

// Starts from the label's present palette and font, so a smaller size given by FitLabel is kept
// and only colour and underline change.
void Window2::setLinkLook(QLabel &label, bool hovered)
{
    QPalette colours = label.palette();
    colours.setColor(QPalette::WindowText, hovered ? QColor(0x00, 0x00, 0xFF) : QColor(0x00, 0x00, 0x00));
    label.setPalette(colours);
    QFont font = label.font();
    font.setUnderline(hovered);
    label.setFont(font);
}

void Window2::StaticText2_MouseEnter()
{
    setLinkLook(StaticText2, true);
}

void Window2::StaticText2_MouseExit()
{
    setLinkLook(StaticText2, false);
}

// The true goes back through eventFilter and ends the press there. Otherwise it could travel on to
// mousePressEvent, which closes the about window.
bool Window2::StaticText2_MouseDown()
{
    openAddress(WebPage());
    return true;
}

void Window2::StaticText3_MouseEnter()
{
    setLinkLook(StaticText3, true);
}

void Window2::StaticText3_MouseExit()
{
    setLinkLook(StaticText3, false);
}

bool Window2::StaticText3_MouseDown()
{
    openAddress(MailLink());
    return true;
}

// Read once, during construction, so the application's version has to be set before the window is
// made.
void Window2::StaticText4_Open()
{
    StaticText4.setText(QStringLiteral("v") + QCoreApplication::applicationVersion());
}

// A close() made by the program is not spontaneous, so closeEvent lets it through during the
// welcome too.
void Window2::Timer1_Action()
{
    close();
}

void Window2::mousePressEvent(QMouseEvent *event)
{
    if (!mWelcome)
        close();
    // Not marked as handled.
    event->ignore();
}

// QDialog answers Escape by rejecting the dialog, which would end the welcome early; in about mode
// the key keeps that effect.
void Window2::keyPressEvent(QKeyEvent *event)
{
    // Nothing but the timer ends the welcome.
    if (mWelcome && event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void Window2::closeEvent(QCloseEvent *event)
{
    // Spontaneous means that the close came from the window system, as from the title bar's
    // button.
    if (mWelcome && event->spontaneous()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// Enter and Leave change the look and still reach the label; a press, with whichever mouse button,
// is used up here.
bool Window2::eventFilter(QObject *watched, QEvent *event)
{
    const bool web = watched == &StaticText2;
    const bool mail = watched == &StaticText3;
    if (web || mail) {
        switch (event->type()) {
        case QEvent::Enter:
            web ? StaticText2_MouseEnter() : StaticText3_MouseEnter();
            break;
        case QEvent::Leave:
            web ? StaticText2_MouseExit() : StaticText3_MouseExit();
            break;
        case QEvent::MouseButtonPress:
            return web ? StaticText2_MouseDown() : StaticText3_MouseDown();
        default:
            break;
        }
    }
    return QDialog::eventFilter(watched, event);
}
