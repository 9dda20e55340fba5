#pragma once

#include "cloud/state_store.h"
#include "model/creator_profile.h"
#include "model/cut_reason.h"

#include <QDialog>
#include <QHash>
#include <QUuid>

#include <functional>
#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace kavri {
class KavriButton;
}

namespace kavri::library {

class MiniSwitch;

// The four answers of the sheet, the texts as typed.
struct NewProjectAnswers {
    QString name;
    QString description;
    std::optional<QUuid> profileID;
    CutPolicy policy;
};

// The sheet that names a new project, picks its style profile and the kinds
// of cut. It creates nothing: "Create" hands the answers to `onCreate` once and
// accepts the dialog; "Cancel" and Esc reject it.
class NewProjectSheet : public QDialog {
    Q_OBJECT
public:
    using OnCreate = std::function<void(const NewProjectAnswers&)>;

    NewProjectSheet(std::vector<CreatorProfile> profiles, QHash<QUuid, qsizetype> videoCounts,
                    std::optional<StyleChoice> defaultStyle, OnCreate onCreate, QWidget* parent = nullptr);

    // The profile the sheet starts with: the first profile without a choice
    // or for a profile that is gone; none for generic settings.
    static std::optional<QUuid> preselection(const std::optional<StyleChoice>& choice,
                                             const std::vector<CreatorProfile>& profiles);
    static QString styleHint(const std::optional<QUuid>& profileID, const QHash<QUuid, qsizetype>& videoCounts);
    static QString cutDescription(CutReason reason);
    static const QString kNoProfile;

    bool canCreate() const;
    void create();

    QLineEdit* nameField() const { return m_name; }
    QPlainTextEdit* descriptionField() const { return m_description; }
    QComboBox* styleMenu() const { return m_style; }
    QLabel* hintView() const { return m_hint; }
    KavriButton* createButton() const { return m_create; }
    KavriButton* cancelButton() const { return m_cancel; }
    MiniSwitch* cutSwitch(CutReason reason) const;
    std::optional<QUuid> pickedProfile() const;
    CutPolicy policy() const { return m_policy; }

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* makeStyleField();
    QWidget* makeCutsField();
    void refreshHint();
    void fitDescription();

    std::vector<CreatorProfile> m_profiles;
    QHash<QUuid, qsizetype> m_videoCounts;
    std::optional<StyleChoice> m_defaultStyle;
    OnCreate m_onCreate;
    CutPolicy m_policy;
    bool m_didPickProfile = false;
    bool m_created = false;

    QLineEdit* m_name = nullptr;
    QPlainTextEdit* m_description = nullptr;
    QComboBox* m_style = nullptr;
    QLabel* m_hint = nullptr;
    KavriButton* m_cancel = nullptr;
    KavriButton* m_create = nullptr;
    QHash<int, MiniSwitch*> m_switches;
};

} // namespace kavri::library
