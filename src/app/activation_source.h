#pragma once

#include <QObject>

namespace kavri::app {

// Tells when the application became active again (the user came back from
// the browser, for example). The shell emits `becameActive` from the
// platform's application state; tests emit it themselves.
class ActivationSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

Q_SIGNALS:
    void becameActive();
};

} // namespace kavri::app
