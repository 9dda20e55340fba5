#include "ui/shell/platform_seams.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QGuiApplication>

#include <QCoroSignal>

namespace kavri::shell {

bool DesktopUrlOpener::open(const QUrl& url) { return QDesktopServices::openUrl(url); }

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
