#pragma once

#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <optional>

namespace kavri::app {

// What the user is asked to pick.
struct FileChoice {
    enum class Kind { Save, Open };
    Kind kind = Kind::Save;
    // Prefilled file name of a save ("Talk.fcpxml").
    QString suggestedName;
    // Where the chooser starts; empty lets the chooser decide (the folder
    // last used for files with this extension).
    QString directory;
    // The one allowed extension of a save, without the dot ("fcpxml").
    QString extension;
    bool operator==(const FileChoice&) const = default;
};

// The file chooser of the shell: shown modal to the main window, never
// blocking the event loop. Answers the chosen path, or none when the user
// cancelled.
class FileChooser {
public:
    virtual ~FileChooser() = default;
    virtual QCoro::Task<std::optional<QString>> choose(FileChoice choice) = 0;
};

} // namespace kavri::app
