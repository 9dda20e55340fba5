#pragma once

#include "model/project.h"

#include <QWidget>

#include <optional>

class QLabel;

namespace kavri {
class KavriButton;
}

namespace kavri::library {

// One footage file of a draft in the import sheet: its check state as a
// symbol and a word, its name, what the check found, its role, and the two
// actions ("Use anyway" for an undecided warning, remove).
class ProjectFileRow : public QWidget {
    Q_OBJECT
public:
    explicit ProjectFileRow(const ProjectFile& file, QWidget* parent = nullptr);

    static QString stateLabel(const ProjectFile& file);
    static QColor stateColour(const ProjectFile& file);
    // The second line; none for a pending-free ok file without media facts.
    static std::optional<QString> detail(const ProjectFile& file);
    static QColor detailColour(ProjectFileState state);

    const ProjectFile& file() const { return m_file; }
    KavriButton* useAnywayButton() const { return m_useAnyway; }
    KavriButton* removeButton() const { return m_remove; }
    QLabel* detailView() const { return m_detail; }

Q_SIGNALS:
    void removeRequested();
    void confirmRequested();

private:
    ProjectFile m_file;
    KavriButton* m_useAnyway = nullptr;
    KavriButton* m_remove = nullptr;
    QLabel* m_detail = nullptr;
};

} // namespace kavri::library
