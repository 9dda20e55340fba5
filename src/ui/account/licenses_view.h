#pragma once

#include "ui/account/acknowledgements.h"

#include <QWidget>

#include <optional>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace kavri::account {

// The Licences window's content: the components on the left, the selected
// one's terms, summary and full text on the right, the source offer below
// the list.
class LicensesView : public QWidget {
    Q_OBJECT
public:
    explicit LicensesView(QList<Acknowledgements::Component> components, QWidget* parent = nullptr);

    const std::optional<QString>& selection() const { return m_selection; }
    // The component shown: the one last clicked, else the first.
    const Acknowledgements::Component* selected() const;
    void select(const QString& name);

    QList<QWidget*> rows() const { return m_rows; }
    QScrollArea* detail() const { return m_detail; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showSelected();

    QList<Acknowledgements::Component> m_components;
    std::optional<QString> m_selection;
    QList<QWidget*> m_rows;
    QScrollArea* m_detail;
};

} // namespace kavri::account
