#pragma once

#include "model/creator_profile.h"
#include "ui/styles/row_parts.h"

#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;

class QVBoxLayout;

namespace kavri {
class EmptyStateView;
class KavriButton;
namespace app {
class AppState;
}
} // namespace kavri

namespace kavri::styles {

class ReferenceDropTarget;
class StyleVideoList;

// Asks for reference video files over `window`; calls `chosen` with the
// files in the order given, and not at all when the user cancels.
using VideoImporter = std::function<void(QWidget* window, std::function<void(const QList<QUrl>&)> chosen)>;
// Qt's file dialog, window-modal, several video or audio files at a time.
void dialogVideoImporter(QWidget* window, std::function<void(const QList<QUrl>&)> chosen);

struct YourStyleSeams {
    ProcessingBarFactory processingBar = placeholderProcessingBar;
    VideoImporter importer = dialogVideoImporter;
};

// One row of the profile list: the name and the video count; a click
// selects the profile, its context menu offers deletion. From the keyboard:
// Space or Return selects, Up and Down go to the row above or below, Delete
// and the menu key ask for the deletion as the menu does.
class ProfileRow : public QWidget {
    Q_OBJECT
public:
    ProfileRow(const CreatorProfile& profile, QWidget* parent = nullptr);
    const CreatorProfile& profile() const { return m_profile; }
    void display(const CreatorProfile& profile, qsizetype videoCount, bool selected);
    qsizetype videoCount() const { return m_count; }
    bool isSelected() const { return m_selected; }
    // "0 videos", "1 video", "1200 videos".
    static QString countText(qsizetype count);
    QString shownName() const;
    QSize sizeHint() const override;

Q_SIGNALS:
    void clicked();
    void deleteRequested();
    // Up (-1) or Down (+1) pressed on the focused row.
    void stepRequested(int direction);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    static bool isRowKey(const QKeyEvent& event);

    CreatorProfile m_profile;
    qsizetype m_count = 0;
    bool m_selected = false;
};

// The style profiles section: the profile list with creation and deletion,
// and the selected profile's reference videos with the ways to add more.
class YourStyleView : public QWidget {
    Q_OBJECT
public:
    explicit YourStyleView(app::AppState& state, YourStyleSeams seams = {}, QWidget* parent = nullptr);
    ~YourStyleView() override;

    // Creates the profile named in the field (trimmed) and closes it; a blank
    // name does nothing.
    void createProfile();
    // Opens the confirmation for `profile`; nothing is deleted until the user
    // confirms.
    void stageDeletion(const CreatorProfile& profile);
    const std::optional<CreatorProfile>& pendingDeletion() const { return m_pendingDeletion; }
    void openImporter();

    std::vector<ProfileRow*> profileRows() const { return m_rows; }
    QLabel* noProfilesLine() const { return m_noProfiles; }
    KavriButton* newProfileButton() const { return m_newProfile; }
    QWidget* nameFieldRow() const { return m_nameRow; }
    QLineEdit* nameEdit() const { return m_name; }
    KavriButton* addProfileButton() const { return m_addProfile; }
    QMessageBox* deletionDialog() const { return m_dialog; }
    ReferenceDropTarget* dropTarget() const { return m_dropTarget; }
    // The no-profile state shown now: without any profile, or without a selection.
    EmptyStateView* noProfileState() const;
    QWidget* noProfilePanel() const { return m_noProfilePanel; }
    QWidget* emptyPanel() const { return m_emptyPanel; }
    StyleVideoList* videoList() const { return m_videoList; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildProfileList();
    void refreshProfiles();
    void refreshDetail();
    void setCreating(bool creating);
    void finishDeletion(bool confirmed);

    app::AppState& m_state;
    YourStyleSeams m_seams;
    std::optional<CreatorProfile> m_pendingDeletion;

    QVBoxLayout* m_rowColumn = nullptr;
    std::vector<ProfileRow*> m_rows;
    QWidget* m_profileScroll = nullptr;
    QLabel* m_noProfiles = nullptr;
    KavriButton* m_newProfile = nullptr;
    QWidget* m_nameRow = nullptr;
    QLineEdit* m_name = nullptr;
    KavriButton* m_addProfile = nullptr;
    QPointer<QMessageBox> m_dialog;

    ReferenceDropTarget* m_dropTarget = nullptr;
    QWidget* m_noProfilePanel = nullptr;
    EmptyStateView* m_noProfileState = nullptr;
    EmptyStateView* m_noSelectionState = nullptr;
    QWidget* m_emptyPanel = nullptr;
    StyleVideoList* m_videoList = nullptr;
};

} // namespace kavri::styles
