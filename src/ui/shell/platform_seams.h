#pragma once

#include "app/activation_source.h"
#include "app/file_chooser.h"
#include "cloud/web_sign_in.h"

#include <QPointer>
#include <QWidget>

namespace kavri::shell {

// Opens addresses with the desktop's handler (the browser for web pages):
// false when xdg-open fails within kOpenerVerdictMs (no browser started).
class DesktopUrlOpener final : public cloud::UrlOpener {
public:
    static constexpr int kOpenerVerdictMs = 1500;
    bool open(const QUrl& url) override;
};

// Qt's own file dialog (not the desktop's), modal to the main window and
// awaited through its signals, so the event loop keeps running.
class DialogFileChooser final : public app::FileChooser {
public:
    explicit DialogFileChooser(QWidget* window = nullptr) : m_window(window) {}
    void setWindow(QWidget* window) { m_window = window; }
    QCoro::Task<std::optional<QString>> choose(app::FileChoice choice) override;

private:
    QPointer<QWidget> m_window;
};

// Becomes active when the application does (the user came back from the
// browser).
class ApplicationActivation final : public app::ActivationSource {
    Q_OBJECT
public:
    explicit ApplicationActivation(QObject* parent = nullptr);
};

} // namespace kavri::shell
