#pragma once

#include "model/enum_text.h"

#include <QString>

namespace kavri {

// What a footage file is for. Shared by the project records and the probe
// document.
enum class ProjectFileRole { aRoll, externalAudio, bRoll };

template <>
struct EnumTraits<ProjectFileRole> {
    static constexpr std::array table{
        std::pair{ProjectFileRole::aRoll, std::string_view("a_roll")},
        std::pair{ProjectFileRole::externalAudio, std::string_view("external_audio")},
        std::pair{ProjectFileRole::bRoll, std::string_view("b_roll")},
    };
};

// Label on the import sheet: "A-roll", "External audio", "B-roll".
QString projectFileRoleLabel(ProjectFileRole role);

// Result of checking a footage file.
enum class ProjectFileState { pending, ok, warning, failed };

template <>
struct EnumTraits<ProjectFileState> {
    static constexpr std::array table{
        std::pair{ProjectFileState::pending, std::string_view("pending")},
        std::pair{ProjectFileState::ok, std::string_view("ok")},
        std::pair{ProjectFileState::warning, std::string_view("warning")},
        std::pair{ProjectFileState::failed, std::string_view("failed")},
    };
};

} // namespace kavri
