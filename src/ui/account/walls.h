#pragma once

#include "app/cloud_alerts.h"
#include "cloud/web_sign_in.h"

#include <QColor>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;

namespace kavri {
class KavriButton;
class SymbolView;
} // namespace kavri

namespace kavri::account {

// The layout both walls share: the toned symbol disc, title, message, the
// caller's content and actions. The full form fills what it is given and
// centres the stack; the compact form takes its natural size. It paints no
// background.
class WallScaffold : public QWidget {
    Q_OBJECT
public:
    struct Metrics {
        int disc;
        int symbol;
        int messageWidth;
        int padding;
    };
    static Metrics metrics(bool compact);

    WallScaffold(const QString& symbol, const QString& title, const QString& message, const QColor& tone, bool compact,
                 QWidget* content, QWidget* actions, QWidget* parent = nullptr);

    bool isCompact() const { return m_compact; }
    QWidget* disc() const { return m_disc; }
    QLabel* titleView() const { return m_title; }
    QLabel* messageView() const { return m_message; }

private:
    bool m_compact;
    QWidget* m_disc;
    QLabel* m_title;
    QLabel* m_message;
};

// The service refuses this version: the versions and the way to the
// download page; no way out.
class UpdateWall : public WallScaffold {
    Q_OBJECT
public:
    // `installed` is this copy's version ("?" when it has none); `opener`
    // must outlive the wall.
    UpdateWall(const app::UpdateRequirement& update, bool compact, std::optional<QString> installed,
               cloud::UrlOpener& opener, QWidget* parent = nullptr);

    KavriButton* downloadButton() const { return m_download; }
    static QString installedText(const std::optional<QString>& installed);

private:
    KavriButton* m_download;
};

// The video tools are missing: look again, or go on without them.
class ToolchainWall : public WallScaffold {
    Q_OBJECT
public:
    ToolchainWall(std::function<void()> onRecheck, std::function<void()> onDismiss, QWidget* parent = nullptr);

    KavriButton* checkAgainButton() const { return m_recheck; }
    KavriButton* continueButton() const { return m_dismiss; }

private:
    KavriButton* m_recheck;
    KavriButton* m_dismiss;
};

} // namespace kavri::account
