#pragma once

#include <QObject>

namespace kavri::app {

// The user default "export.includeRestorableCuts" as one observable value
// for the whole process: the settings window writes it, the application
// model (and through it the review's export menu) follows at once. Main
// thread only.
class RestorableCutsPreference : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool value READ value WRITE setValue NOTIFY valueChanged)
public:
    static RestorableCutsPreference& shared();

    // Read from the settings on every call: true unless false is stored.
    bool value() const;
    // Stores `on` at once; notifies when the value read changes.
    void setValue(bool on);

Q_SIGNALS:
    void valueChanged(bool on);

private:
    RestorableCutsPreference() = default;
};

} // namespace kavri::app
