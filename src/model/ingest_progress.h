#pragma once

#include "model/enum_text.h"

#include <QHashFunctions>
#include <QString>

namespace kavri {

// The steps of analysing one style video. Neither stored nor sent; the
// texts only map the service's stage names.
enum class IngestStage { probe, cuts, audio, asr, fillers, metrics, structure, write };

template <>
struct EnumTraits<IngestStage> {
    static constexpr std::array table{
        std::pair{IngestStage::probe, std::string_view("probe")},
        std::pair{IngestStage::cuts, std::string_view("cuts")},
        std::pair{IngestStage::audio, std::string_view("audio")},
        std::pair{IngestStage::asr, std::string_view("asr")},
        std::pair{IngestStage::fillers, std::string_view("fillers")},
        std::pair{IngestStage::metrics, std::string_view("metrics")},
        std::pair{IngestStage::structure, std::string_view("structure")},
        std::pair{IngestStage::write, std::string_view("write")},
    };
};

inline size_t qHash(IngestStage s, size_t seed = 0) noexcept { return ::qHash(enumText(s), seed); }

// One progress report of an ingest.
struct IngestProgress {
    IngestStage stage = IngestStage::probe;
    double fraction = 0; // share of the whole ingest done, 0 to 1
    QString message;     // the sentence shown for this step

    bool operator==(const IngestProgress&) const = default;
};

} // namespace kavri
