/*
 * Shows the login form, has the register check what was typed and reports the result by signals.
 * appState().loginPassed carries the state: 0 from construction and from the start of each
 * attempt, 1 only once an attempt has gone through. closeEvent reads it to tell a finished login
 * from an abandoned one, so it must be set before the window closes. At a first start a panel
 * below the form offers ways to get a register, and its buttons only emit signals for the owner to
 * act on.
 */
#include "login/loginwindow.h"

#include "core/appstate.h"
#include "core/registerdb.h"
#include "core/text.h"
#include "login/loginwindow_names.h"
#include "widgets/fixedwindow.h"
#include "widgets/gbkedit.h"
#include "widgets/messagebox.h"
#include "widgets/passworddialog.h"
#include "widgets/toolkit.h"

#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>

LoginWindow::LoginWindow(RegisterDb &db, QWidget *parent)
    : QWidget(parent), m_db(db), m_background(QStringLiteral(":/images/login-background.png"))
{
    setObjectName(LoginNames::window);
    // The window deletes itself once closed, so an owner needs a guarded pointer to it.
    setAttribute(Qt::WA_DeleteOnClose);
    makeFixedWindow(this, LoginTexts::title, 320, 165);
    appState().loginPassed = 0;

    auto *banner = placed(new QLabel(this), LoginNames::banner, 2, 3, 308, 54);
    banner->setPixmap(QPixmap(QStringLiteral(":/images/banner.png")));
    banner->setScaledContents(true);

    // A transparent background lets the picture drawn in paintEvent show behind the labels.
    const QString black = QStringLiteral("color: black; background: transparent;");
    placed(new QLabel(QStringLiteral("管理员帐号："), this), LoginNames::accountLabel, 15, 67, 66, 16)
        ->setStyleSheet(black);
    m_account = placed(new QLineEdit(this), LoginNames::accountEdit, 85, 65, 120, 20);
    m_account->setAccessibleName(QStringLiteral("管理员帐号"));
    limitToGbkBytes(m_account, kLoginBoxBytes);
    placed(new QLabel(QStringLiteral("管理员密码："), this), LoginNames::passwordLabel, 15, 92, 66, 16)
        ->setStyleSheet(black);
    m_password = placed(new QLineEdit(this), LoginNames::passwordEdit, 85, 90, 120, 20);
    m_password->setAccessibleName(QStringLiteral("管理员密码"));
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setStyleSheet(QStringLiteral("lineedit-password-character: 42;")); // shown as *
    limitToGbkBytes(m_password, kLoginBoxBytes);
    auto *login = placed(new QPushButton(QStringLiteral("登  陆"), this), LoginNames::loginButton, 210, 65, 88, 45);
    m_hint = placed(new QLabel(LoginTexts::welcome, this), LoginNames::hintLabel, 16, 119, 280, 16);
    m_hint->setStyleSheet(QStringLiteral("color: red; background: transparent;"));

    // Below the window's own size, shown only at a first start.
    m_firstStart = placed(new QWidget(this), LoginNames::firstStart, 0, 165, 320, 75);
    placed(new QLabel(LoginTexts::noRegister, m_firstStart), QString(), 14, 2, 290, 16)->setStyleSheet(black);
    // One row per button: its name, caption, place and the signal its click passes on.
    struct Choice {
        QString name, caption;
        int left, top, width;
        void (LoginWindow::*asked)();
    };
    // Places are relative to the panel. Buttons are 24 high, so the rows span 22 to 46 and 48 to
    // 72, inside the panel's 75.
    const Choice choices[] = {
        {LoginNames::createButton, LoginTexts::create, 12, 22, 122, &LoginWindow::createRequested},
        {LoginNames::openButton, LoginTexts::open, 138, 22, 170, &LoginWindow::openRequested},
        {LoginNames::connectButton, LoginTexts::connect, 12, 48, 122, &LoginWindow::connectRequested},
        {LoginNames::importButton, LoginTexts::import, 138, 48, 170, &LoginWindow::importRequested},
    };
    for (const Choice &c : choices) {
        auto *button = placed(new QPushButton(c.caption, m_firstStart), c.name, c.left, c.top, c.width, 24);
        // Connects signal to signal; the member pointer is copied, so the local array may go out
        // of scope.
        connect(button, &QPushButton::clicked, this, c.asked);
    }
    // Hidden explicitly, which is the state isFirstStart reads.
    m_firstStart->hide();

    connect(login, &QPushButton::clicked, this, &LoginWindow::attemptLogin);
    // A plain QWidget has no default button as a QDialog does, so Enter is connected for both
    // boxes.
    connect(m_account, &QLineEdit::returnPressed, this, &LoginWindow::attemptLogin);
    connect(m_password, &QLineEdit::returnPressed, this, &LoginWindow::attemptLogin);
    m_account->setFocus();
}

void LoginWindow::setFirstStart(bool shown)
{
    m_firstStart->setVisible(shown);
    // The panel starts at 165 and is 75 high, ending at 240; 245 leaves 5 pixels below it.
    setFixedSize(320, shown ? 245 : 165);
}

bool LoginWindow::isFirstStart() const
{
    // isVisible would be false for the panel while the window itself is not yet shown; isHidden
    // tells only whether the panel was hidden.
    return !m_firstStart->isHidden();
}

void LoginWindow::setHint(const QString &text)
{
    m_hint->setText(text);
}

QString LoginWindow::hint() const
{
    return m_hint->text();
}

// Each refusal sets a hint and returns with loginPassed still 0, so the user can try again or
// close the window as not logged in.
void LoginWindow::attemptLogin()
{
    appState().loginPassed = 0;
    // With a failed connection the hint keeps its text: it is the reason no login can succeed.
    if (m_connectionFailed)
        return;
    const Read<RegisterDb::Login> checked = m_db.checkLogin(m_account->text(), m_password->text());
    // A check that could not be made is kept apart from a wrong password: the reason goes to the
    // log, a general text to the user.
    if (!checked.ok()) {
        qWarning("the login could not be checked: %s", qPrintable(checked.status.reason));
        m_hint->setText(kReadFailedText);
        return;
    }
    using Outcome = RegisterDb::Login::Outcome;
    if (checked.value.outcome == Outcome::Wait) {
        m_hint->setText(LoginTexts::wait.arg(checked.value.waitSeconds));
        return;
    }
    if (checked.value.nobody) {
        // An empty table must not let in whoever leaves both boxes empty.
        m_hint->setText(LoginTexts::noAdministrator);
        return;
    }
    if (checked.value.outcome != Outcome::Passed) {
        // The same words whether the account exists or not.
        m_hint->setText(LoginTexts::wrongLogin);
        return;
    }
    Account account = checked.value.account;
    // Must come before changeOwnPassword, which is given no account. A return after this point
    // without a login has to undo it with actForNobody.
    m_db.actFor(account);
    if (account.mustChangePassword) {
        // A first or reset password is changed before anything else.
        const std::optional<QString> chosen = PasswordDialog::askNew(
            LoginTexts::newPasswordTitle, LoginTexts::newPasswordPrompt.arg(account.account), this);
        // No chosen password becomes a failed status too, so one branch handles both cases and
        // chosen tells them apart. The old password is read from the box here, so the box may be
        // cleared only later.
        const Status changed = chosen ? m_db.changeOwnPassword(m_password->text(), *chosen)
                                      : Status{Fault::Failed, QStringLiteral("not changed")};
        if (!changed.ok()) {
            if (chosen)
                qWarning("the new password was not stored: %s", qPrintable(changed.reason));
            m_db.actForNobody();
            m_hint->setText(chosen ? kWriteFailedText : LoginTexts::changeFirst);
            return;
        }
    }
    m_password->clear();
    // Account and flag are set before the signal, so slots connected to it find them ready.
    appState().adminAccount = account.account;
    m_hint->setText(LoginTexts::welcome);
    appState().loginPassed = 1;
    emit loginSucceeded();
    // Comes after the signal: the main window's slot has shown that window by then.
    close();
}

void LoginWindow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The picture fills the login's own size; a first start's choices sit on the window's colour below.
    painter.fillRect(rect(), palette().window());
    // Drawn at 165 high even when the window has grown to 245.
    painter.drawPixmap(QRect(0, 0, 320, 165), m_background);
    if (!m_painted) {
        // Set before emitting, so a repaint caused by a slot cannot announce the first paint
        // again.
        m_painted = true;
        emit firstPainted();
    }
}

void LoginWindow::closeEvent(QCloseEvent *event)
{
    event->accept();
    // After a passed login nothing is emitted; otherwise the main window answers the signal by
    // closing itself.
    if (appState().loginPassed == 0)
        emit closedWithoutLogin();
}
