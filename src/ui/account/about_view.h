#pragma once

#include "ui/account/build_info.h"

#include <QWidget>

#include <functional>

class QLabel;

namespace kavri {
class KavriButton;
}

namespace kavri::account {

// The About window's content: mark, version and build, tag line and the way
// to the licences.
class AboutView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 460;
    // `openLicences` shows (or raises) the one Licences window.
    AboutView(BuildInfo info, std::function<void()> openLicences, QWidget* parent = nullptr);

    // "Version 1.4.2 (318)", "—" for what is missing.
    static QString versionLine(const BuildInfo& info);
    QLabel* versionView() const { return m_version; }
    KavriButton* licencesButton() const { return m_licences; }

private:
    QLabel* m_version;
    KavriButton* m_licences;
};

} // namespace kavri::account
