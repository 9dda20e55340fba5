#pragma once

#include <QWidget>

namespace kavri {
class KavriButton;
}

namespace kavri::library {

// The call to action over the projects while no style has been measured.
class GenericSettingsBanner : public QWidget {
    Q_OBJECT
public:
    explicit GenericSettingsBanner(QWidget* parent = nullptr);
    KavriButton* teachButton() const { return m_teach; }

Q_SIGNALS:
    void teachRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    KavriButton* m_teach = nullptr;
};

} // namespace kavri::library
