#pragma once

#include <QWidget>

namespace kavri {

// A 1-px line in the stroke colour across the width it is given: the rule
// between rows and groups of a list or a sheet.
class Divider : public QWidget {
    Q_OBJECT
public:
    explicit Divider(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace kavri
