/*
 * Checks that the text of an IngestStage converts to its enumerator and back only on an exact
 * match, with case and spaces counting.
 */
#include "model/ingest_progress.h"

#include <gtest/gtest.h>

using namespace kavri;

TEST(IngestStage, RawValuesMatchExactly)
{
    const std::pair<const char*, std::optional<IngestStage>> cases[] = {
        {"probe", IngestStage::probe},
        {"cuts", IngestStage::cuts},
        {"audio", IngestStage::audio},
        {"asr", IngestStage::asr},
        {"fillers", IngestStage::fillers},
        {"metrics", IngestStage::metrics},
        {"structure", IngestStage::structure},
        {"write", IngestStage::write},
        {"ASR", std::nullopt},
        {"Asr", std::nullopt},
        {"transcribe", std::nullopt},
        {"", std::nullopt},
        {" asr", std::nullopt},
    };
    for (const auto& [text, stage] : cases) {
        EXPECT_EQ(enumFromText<IngestStage>(QString::fromLatin1(text)), stage) << text;
        // Only known texts have a way back. A refused text gives an empty optional, which must not
        // be dereferenced.
        if (stage) {
            EXPECT_EQ(enumText(*stage), QString::fromLatin1(text));
        }
    }
}
