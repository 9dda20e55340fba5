#pragma once

#include "app/app_task.h"
#include "cloud/cloud_records.h"
#include "ui/kit/kavri_button.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QAbstractButton;
class QCheckBox;
class QLabel;
class QTabWidget;
class QVBoxLayout;

namespace kavri {
class InlineNotice;
namespace app {
class AuthModel;
class Updater;
} // namespace app
} // namespace kavri

namespace kavri::account {

// A titled panel of the settings window: the title in capitals over a card.
class SettingsGroup : public QWidget {
    Q_OBJECT
public:
    explicit SettingsGroup(const QString& title, QWidget* parent = nullptr);
    QLabel* titleView() const { return m_title; }
    QVBoxLayout* content() const { return m_content; }
    QWidget* panel() const { return m_panel; }

private:
    QLabel* m_title;
    QWidget* m_panel;
    QVBoxLayout* m_content;
};

// A label on the leading side, the value pushed to the trailing side, never
// closer than 10 px.
class SettingsRow : public QWidget {
    Q_OBJECT
public:
    SettingsRow(const QString& label, QWidget* value, QWidget* parent = nullptr);
    QLabel* labelView() const { return m_label; }
    QWidget* value() const { return m_value; }

private:
    QLabel* m_label;
    QWidget* m_value;
};

// The question-mark button that opens an explanation below itself, in a
// popup 260 px wide; a click outside closes it.
class SettingsHelp : public KavriButton {
    Q_OBJECT
public:
    explicit SettingsHelp(const QString& text, QWidget* parent = nullptr);
    bool isShowing() const;
    QWidget* popover() const { return m_popover; }

private:
    void open();

    QString m_text;
    QPointer<QWidget> m_popover;
};

// Starts a user-initiated check; enabled exactly while the updater can
// check.
class CheckForUpdatesButton : public KavriButton {
    Q_OBJECT
public:
    explicit CheckForUpdatesButton(app::Updater& updater, QWidget* parent = nullptr);

private:
    QPointer<app::Updater> m_updater;
};

// The export preference and the update controls.
class GeneralSettingsPane : public QWidget {
    Q_OBJECT
public:
    explicit GeneralSettingsPane(app::Updater& updater, QWidget* parent = nullptr);
    QAbstractButton* restorableCutsSwitch() const { return m_restorable; }
    QAbstractButton* automaticChecksSwitch() const { return m_automatic; }
    CheckForUpdatesButton* checkButton() const { return m_check; }
    SettingsHelp* exportHelp() const { return m_help; }
    InlineNotice* noKeyNotice() const { return m_noKey; }

private:
    QPointer<app::Updater> m_updater;
    QAbstractButton* m_restorable;
    QAbstractButton* m_automatic;
    CheckForUpdatesButton* m_check;
    SettingsHelp* m_help;
    InlineNotice* m_noKey = nullptr;
};

// Who is signed in, the minutes, more minutes and signing out.
class AccountSettingsPane : public QWidget {
    Q_OBJECT
public:
    explicit AccountSettingsPane(app::AuthModel& auth, QWidget* parent = nullptr);
    ~AccountSettingsPane() override;

    // "—" without a record, "∞" for an admin, else the available minutes
    // (never below 0, no grouping).
    static QString minutesText(const std::optional<cloud::Me>& me);
    // The warning under "Sign out"; none for no or 0 running jobs.
    static std::optional<QString> runningJobsText(const std::optional<cloud::Me>& me);
    // The held-minutes sentence; none for an admin, no record or none held.
    static std::optional<QString> heldText(const std::optional<cloud::Me>& me);

    bool isRefreshing() const { return m_isRefreshing; }
    const std::optional<QString>& creditError() const { return m_creditError; }
    // One refresh at a time: a second call while one runs returns at once.
    void refresh();
    QWidget* content() const { return m_content; }

Q_SIGNALS:
    // The pane was laid out anew (its height may differ).
    void contentChanged();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void rebuild();
    void startRefresh(CancellationToken cancel);
    void requestMoreMinutes();
    void signOut();

    QPointer<app::AuthModel> m_auth;
    bool m_isRefreshing = false;
    std::optional<QString> m_creditError;
    app::AppTask m_appearance;
    QVBoxLayout* m_layout;
    QWidget* m_content = nullptr;
    // The control that had the keys when the content was last rebuilt, by
    // name, until its new self can take them back.
    QString m_focusName;
};

// The settings window's content: General and Account tabs, 440 px wide and
// as tall as the pane shown.
class SettingsView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 440;
    SettingsView(app::Updater& updater, app::AuthModel& auth, QWidget* parent = nullptr);
    QTabWidget* tabs() const { return m_tabs; }
    GeneralSettingsPane* general() const { return m_general; }
    AccountSettingsPane* account() const { return m_account; }

private:
    void fitPane();

    QTabWidget* m_tabs;
    GeneralSettingsPane* m_general;
    AccountSettingsPane* m_account;
};

} // namespace kavri::account
