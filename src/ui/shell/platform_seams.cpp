#include "ui/shell/platform_seams.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>

#include <QCoroSignal>

namespace kavri::shell {

bool DesktopUrlOpener::open(const QUrl& url)
{
    // Qt would say only that xdg-open started; its exit status says whether
    // anything took the address. One still running after a moment keeps a
    // browser in the foreground: that counts as opened, and it runs on.
    const QString xdgOpen = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (xdgOpen.isEmpty()) return QDesktopServices::openUrl(url);
    auto* process = new QProcess(QCoreApplication::instance());
    process->setProgram(xdgOpen);
    process->setArguments({url.toString(QUrl::FullyEncoded)});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    process->start();
    if (!process->waitForStarted()) {
        process->deleteLater();
        return false;
    }
    if (!process->waitForFinished(kOpenerVerdictMs)) {
        QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
        return true;
    }
    process->deleteLater();
    return process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
}

QCoro::Task<std::optional<QString>> DialogFileChooser::choose(app::FileChoice choice)
{
    // Not deleted on close: the awaited signal reaches the dialog itself,
    // queued, and a dialog already deleted would never deliver it.
    QPointer<QFileDialog> dialog = new QFileDialog(m_window);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setWindowModality(m_window ? Qt::WindowModal : Qt::ApplicationModal);
    if (!choice.directory.isEmpty()) dialog->setDirectory(choice.directory);
    if (choice.kind == app::FileChoice::Kind::Save) {
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
        if (!choice.extension.isEmpty()) {
            dialog->setDefaultSuffix(choice.extension);
            dialog->setNameFilter(QStringLiteral("*.") + choice.extension);
        }
        if (!choice.suggestedName.isEmpty()) dialog->selectFile(choice.suggestedName);
    } else {
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setFileMode(QFileDialog::ExistingFile);
    }
    dialog->open();
    const int result = co_await qCoro(dialog.data(), &QDialog::finished);
    if (!dialog) co_return std::nullopt;
    const QStringList files = result == QDialog::Accepted ? dialog->selectedFiles() : QStringList();
    dialog->deleteLater();
    if (files.isEmpty()) co_return std::nullopt;
    co_return files.first();
}

ApplicationActivation::ApplicationActivation(QObject* parent) : app::ActivationSource(parent)
{
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) Q_EMIT becameActive();
    });
}

} // namespace kavri::shell
