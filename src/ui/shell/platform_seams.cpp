#include "ui/shell/platform_seams.h"

#include "ui/kit/file_dialog_choice.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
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

namespace {

// Qt's own dialog reads double quotes in the typed name as a list of names
// ("a" "b"), so a save typed as `Résumé "final".mp4` would go to "final.mp4".
// A save names one file: a name with quotes is taken as typed, in the
// dialog's folder.
class ChooserDialog : public QFileDialog {
public:
    using QFileDialog::QFileDialog;

    // What the person accepted.
    QStringList chosenFiles() const { return m_typed ? QStringList{*m_typed} : selectedFiles(); }

    void accept() override
    {
        const auto* field = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        const QString typed = field ? field->text() : QString();
        if (acceptMode() != AcceptSave || !typed.contains(QLatin1Char('"'))) {
            QFileDialog::accept();
            return;
        }
        QString path = directory().absoluteFilePath(typed);
        if (!defaultSuffix().isEmpty() && !QFileInfo(path).fileName().contains(QLatin1Char('.')))
            path += QLatin1Char('.') + defaultSuffix();
        const QFileInfo info(path);
        if (info.isDir()) {
            setDirectory(path);
            return;
        }
        if (!info.exists() || testOption(DontConfirmOverwrite)) {
            acceptTyped(path);
            return;
        }
        // The same question Qt's own dialog asks, without blocking.
        auto* box = new QMessageBox(QMessageBox::Warning, windowTitle(),
                                    info.fileName() + QStringLiteral(" already exists.\nDo you want to replace it?"),
                                    QMessageBox::Yes | QMessageBox::No, this);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setDefaultButton(QMessageBox::No);
        box->setWindowModality(Qt::WindowModal);
        connect(box, &QMessageBox::finished, this, [this, path](int answer) {
            if (answer == QMessageBox::Yes) acceptTyped(path);
        });
        box->open();
    }

private:
    void acceptTyped(const QString& path)
    {
        m_typed = path;
        Q_EMIT filesSelected({path});
        Q_EMIT fileSelected(path);
        QDialog::accept();
    }

    std::optional<QString> m_typed;
};

} // namespace

QCoro::Task<std::optional<QString>> DialogFileChooser::choose(app::FileChoice choice)
{
    // Not deleted on close: the awaited signal reaches the dialog itself,
    // queued, and a dialog already deleted would never deliver it.
    QPointer<ChooserDialog> dialog = new ChooserDialog(m_window);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setWindowModality(m_window ? Qt::WindowModal : Qt::ApplicationModal);
    // Files of one kind go to, and come from, the same folder as last time.
    const QString kind = choice.extension.isEmpty() ? QStringLiteral("file") : choice.extension;
    dialog->setDirectory(choice.directory.isEmpty() ? DialogFolders::startFolder(kind) : choice.directory);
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
    const QStringList files = result == QDialog::Accepted ? dialog->chosenFiles() : QStringList();
    dialog->deleteLater();
    if (files.isEmpty()) co_return std::nullopt;
    DialogFolders::remember(kind, files.first());
    co_return files.first();
}

ApplicationActivation::ApplicationActivation(QObject* parent) : app::ActivationSource(parent)
{
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) Q_EMIT becameActive();
    });
}

} // namespace kavri::shell
