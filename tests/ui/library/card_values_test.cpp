/*
 * Checks the functions that turn projects, files and profiles into what the library shows: words,
 * colours, percentages, palettes and preselected choices. They are called on the classes
 * themselves with data built here, so no card or sheet is made and nothing is painted. Most tests
 * are tables whose rows set two rules against each other, so that a row fixes which rule wins as
 * well as the text it gives.
 */
#include "ui/kit/theme.h"
#include "ui/library/new_project_sheet.h"
#include "ui/library/processing_bar.h"
#include "ui/library/project_card.h"
#include "ui/library/project_file_row.h"
#include "ui/library/project_import_sheet.h"
#include "ui/library/project_status_popover.h"
#include "ui/library/project_thumbnail.h"

#include "support/project_folder.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace kavri;
using namespace kavri::library;
using kavri::test::s;

namespace {

// Each call makes a new id, which is how silentClip() tells files apart; a copied file keeps the
// id of its source. Leaving out the confirmation means that nobody has decided yet.
ProjectFile fileOf(ProjectFileRole role, ProjectFileState state, std::optional<bool> confirmed = std::nullopt,
                   const char* name = "clip.mov")
{
    ProjectFile f;
    f.id = QUuid::createUuid();
    f.url = QUrl::fromLocalFile(s("/footage/") + s(name));
    f.role = role;
    f.state = state;
    f.isConfirmed = confirmed;
    return f;
}

ClipMedia mediaOf(double durationS, bool audio)
{
    ClipMedia m;
    m.durationS = durationS;
    m.width = 1920;
    m.height = 1080;
    // A clip without sound is one whose audio codec is left unset; the file row then adds "no
    // audio".
    if (audio) m.audioCodec = s("aac");
    return m;
}

// The schema version matters as much as the message: a message under version 1 is not shown, one
// under version 2 is.
JobPause pauseOf(int schema, const char* message)
{
    JobPause p;
    p.schemaVersion = schema;
    p.message = s(message);
    return p;
}

} // namespace

TEST(ProcessingBarPercent, RoundsHalvesAwayFromZeroAndDrawsNonNumbersAsZero)
{
    // 0.125 is 12.5 percent and tells the rounding apart: halves go up to 13, where rounding to
    // even would give 12. Values outside 0 to 1, the infinities among them, are drawn as the
    // nearer end.
    const struct {
        double fraction;
        const char* text;
    } cases[] = {{0, "0%"},
                 {0.004, "0%"},
                 {0.005, "1%"},
                 {0.125, "13%"},
                 {0.995, "100%"},
                 {1.7, "100%"},
                 {-0.2, "0%"},
                 {std::nan(""), "0%"},
                 {-std::numeric_limits<double>::infinity(), "0%"},
                 {std::numeric_limits<double>::infinity(), "100%"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fraction);
        EXPECT_EQ(ProcessingBar::percent(c.fraction), s(c.text));
    }
    // NaN compares false with both ends of the range, so a plain clamp would let it through; it
    // has to be caught separately to become 0.
    EXPECT_EQ(ProcessingBar::clamped(std::nan("")), 0);
    EXPECT_EQ(ProcessingBar::clamped(1.7), 1);
}

TEST(ProjectCardValues, SubtitleFollowsStatusFilesAndNote)
{
    Project draft;
    Project oneFile = draft;
    oneFile.files = {fileOf(ProjectFileRole::aRoll, ProjectFileState::ok)};
    Project threeFiles = draft;
    // The same file three times over, one id in all, still reads "3 files added": entries are
    // counted, not different files.
    threeFiles.files = {oneFile.files[0], oneFile.files[0], oneFile.files[0]};
    // This draft has both files and a failure note, so the row shows that the note goes before the
    // count.
    Project noted = threeFiles;
    noted.failureNote = s("The upload stopped.");
    Project processing;
    processing.status = ProjectStatus::processing;
    Project paused;
    paused.status = ProjectStatus::paused;
    Project readyGeneric;
    readyGeneric.status = ProjectStatus::ready;
    readyGeneric.usedGenericSettings = true;
    Project readyProfile;
    readyProfile.status = ProjectStatus::ready;

    // The rows refer to the projects above and do not copy them, so those have to outlive the
    // table.
    const struct {
        const Project& project;
        std::optional<QString> subtitle;
    } cases[] = {
        {draft, s("No footage yet")},          {oneFile, s("1 file added")}, {threeFiles, s("3 files added")},
        {noted, s("The upload stopped.")},     {processing, std::nullopt},   {paused, s("Paused — resume when ready")},
        {readyGeneric, s("Generic settings")}, {readyProfile, std::nullopt}};
    for (const auto& c : cases) EXPECT_EQ(ProjectCard::subtitle(c.project), c.subtitle);
}

TEST(ProjectCardValues, StatusWordsColoursAndAccessibleValue)
{
    Project p;
    // Paused has no colour of its own and takes the one for failed.
    const struct {
        ProjectStatus status;
        const char* label;
        QColor colour;
    } cases[] = {{ProjectStatus::draft, "Draft", Theme::neutral},
                 {ProjectStatus::processing, "Processing", Theme::processing},
                 {ProjectStatus::paused, "Paused", Theme::failed},
                 {ProjectStatus::ready, "Ready", Theme::ready}};
    for (const auto& c : cases) {
        EXPECT_EQ(ProjectCard::statusLabel(c.status), s(c.label));
        EXPECT_EQ(ProjectCard::statusColour(c.status), c.colour);
    }
    p.status = ProjectStatus::processing;
    // No progress has been set yet, and that reads as 0% just as NaN does below, so a screen
    // reader is given a number in either case.
    EXPECT_EQ(ProjectCard::accessibleValue(p), s("Processing, 0%"));
    p.progressFraction = std::nan("");
    EXPECT_EQ(ProjectCard::accessibleValue(p), s("Processing, 0%"));
    p.progressFraction = 0.42;
    EXPECT_EQ(ProjectCard::accessibleValue(p), s("Processing, 42%"));
}

TEST(ProjectCardValues, CtrlWinsOverShiftAndOtherModifiersAreIgnored)
{
    using A = ProjectCard::ClickAction;
    EXPECT_EQ(ProjectCard::clickAction(Qt::NoModifier), A::open);
    EXPECT_EQ(ProjectCard::clickAction(Qt::AltModifier), A::open);
    EXPECT_EQ(ProjectCard::clickAction(Qt::ControlModifier), A::toggleSelect);
    // With both keys held, Ctrl decides: the card is toggled and the selection is not extended.
    EXPECT_EQ(ProjectCard::clickAction(Qt::ControlModifier | Qt::ShiftModifier), A::toggleSelect);
    EXPECT_EQ(ProjectCard::clickAction(Qt::ShiftModifier), A::extendSelect);
}

TEST(ProjectPauseTexts, ResumeTooltipAndPopoverDetail)
{
    const QString resume = s("\n\nResume picks the job up where it stopped: everything already done is kept.");
    const QString general = s("Kavri stopped partway through. Nothing you’ve done is lost.");
    Project paused;
    paused.status = ProjectStatus::paused;
    // Paused with no pause record: both texts are then fixed sentences, without the paragraph
    // about resuming that is added to the ones below.
    EXPECT_EQ(ProjectCard::resumeToolTip(paused), s("Pick the job up where it stopped"));
    EXPECT_EQ(ProjectStatusPopover::detail(paused),
              s("Paused. Resume picks the job up where it stopped, with nothing lost."));

    // The message is shown from version 2 on, with the space around it trimmed. Version 1, or a
    // message that is blank once trimmed, falls back to the general sentence.
    const struct {
        JobPause pause;
        QString shown;
    } cases[] = {{pauseOf(1, "Uploads stalled."), general},
                 {pauseOf(2, "  Uploads stalled. \n"), s("Uploads stalled.")},
                 {pauseOf(2, "   "), general}};
    for (const auto& c : cases) {
        paused.pause = c.pause;
        EXPECT_EQ(ProjectCard::resumeToolTip(paused), c.shown + resume);
        EXPECT_EQ(ProjectStatusPopover::detail(paused), c.shown + resume);
    }
    const QString working = s("Kavri is working on this cut. You can close this and come back — it keeps running.");
    for (ProjectStatus status : {ProjectStatus::draft, ProjectStatus::processing, ProjectStatus::ready}) {
        Project p;
        p.status = status;
        // The pause carries a message that would be shown for a paused project, so this proves
        // that the status is looked at first.
        p.pause = pauseOf(2, "ignored");
        EXPECT_EQ(ProjectStatusPopover::detail(p), working);
    }
}

TEST(ProjectThumbnailPalette, SeedMagnitudeModuloFourAndTheLowestSeedTakesTheFirst)
{
    // The sign is dropped before the modulo, so -3 gives 3 and not 1. The lowest seed, -2^63, has
    // no positive counterpart in 64 bits but is a multiple of 4, so it gives 0; the highest, 2^63
    // - 1, leaves 3.
    const struct {
        qint64 seed;
        int index;
    } cases[] = {{0, 0},
                 {1, 1},
                 {5, 1},
                 {3, 3},
                 {-3, 3},
                 {-8, 0},
                 {7, 3},
                 {std::numeric_limits<qint64>::min(), 0},
                 {std::numeric_limits<qint64>::max(), 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seed);
        EXPECT_EQ(ProjectThumbnail::paletteIndex(c.seed), c.index);
        // An index from 0 to 3 is also a seed that maps to itself, so both calls must reach the
        // same palette.
        EXPECT_EQ(ProjectThumbnail::palette(c.seed, false), ProjectThumbnail::palette(c.index, false));
    }
    // One palette is pinned to its colours, because the comparison in the loop would hold even if
    // the four were alike.
    EXPECT_EQ(ProjectThumbnail::palette(1, false), (ThumbnailPalette{QColor(46, 58, 64), QColor(34, 38, 42)}));
    // A draft's placeholder ignores the seed.
    for (qint64 seed : {0, 3, -8})
        EXPECT_EQ(ProjectThumbnail::palette(seed, true), (ThumbnailPalette{Theme::panel, Theme::window}));
}

TEST(NewProjectSheetValues, PreselectionRules)
{
    const CreatorProfile a{QUuid::createUuid(), s("A"), kavri::test::kWhen};
    const CreatorProfile b{QUuid::createUuid(), s("B"), kavri::test::kWhen};
    const std::vector<CreatorProfile> both{a, b};
    // With no choice stored, the first profile is picked. A choice of no profile is a decision and
    // is kept, though profiles exist. An id that is not in the list, as after a profile is
    // deleted, counts like no choice: the first profile, or nothing if the list is empty.
    const struct {
        std::optional<StyleChoice> choice;
        std::vector<CreatorProfile> profiles;
        std::optional<QUuid> picked;
    } cases[] = {{std::nullopt, both, a.id},
                 {std::nullopt, {}, std::nullopt},
                 {StyleChoice::noProfile(), both, std::nullopt},
                 {StyleChoice::fromProfileID(b.id), both, b.id},
                 {StyleChoice::fromProfileID(QUuid::createUuid()), both, a.id},
                 {StyleChoice::fromProfileID(QUuid::createUuid()), {}, std::nullopt}};
    for (const auto& c : cases) EXPECT_EQ(NewProjectSheet::preselection(c.choice, c.profiles), c.picked);
}

TEST(NewProjectSheetValues, StyleHintByProfileAndCount)
{
    // The unknown profile has no entry at all, which is not the same as a count of 0: a missing
    // count gets the ordinary hint and not the warning about an unmeasured style. A lookup that
    // turned a missing entry into 0 would break that.
    const QUuid counted = QUuid::createUuid(), empty = QUuid::createUuid(), unknown = QUuid::createUuid();
    const QHash<QUuid, qsizetype> counts{{counted, 4}, {empty, 0}};
    EXPECT_EQ(NewProjectSheet::styleHint(std::nullopt, counts),
              s("Kavri cuts with generic settings: every filler goes, pauses stay as recorded."));
    EXPECT_EQ(NewProjectSheet::styleHint(empty, counts),
              s("No measured style — everything gets cut. Add published videos on Style profiles."));
    for (const QUuid& id : {counted, unknown})
        EXPECT_EQ(NewProjectSheet::styleHint(id, counts),
                  s("A project keeps its profile for good — pick the creator this video sounds like."));
}

TEST(ProjectFileRowValues, StateWordDetailAndColoursPerState)
{
    ProjectFile pending = fileOf(ProjectFileRole::aRoll, ProjectFileState::pending);
    ProjectFile okBare = fileOf(ProjectFileRole::aRoll, ProjectFileState::ok);
    ProjectFile okSilent = okBare;
    // 65 seconds read as 1:05; the hour is written only when there is one.
    okSilent.media = mediaOf(65, false);
    ProjectFile warning = fileOf(ProjectFileRole::aRoll, ProjectFileState::warning);
    warning.note = s("has no audio");
    // 3725 seconds are 1 hour, 2 minutes and 5 seconds, written 1:02:05 with the minutes padded.
    // The note comes before the duration, the size and the sound.
    warning.media = mediaOf(3725, false);
    ProjectFile kept = warning;
    // Confirming changes the word, its colour and the need for a decision, but the detail stays
    // the same, so the reason for the warning can still be read.
    kept.isConfirmed = true;
    ProjectFile warningBare = fileOf(ProjectFileRole::bRoll, ProjectFileState::warning);
    ProjectFile failed = fileOf(ProjectFileRole::externalAudio, ProjectFileState::failed);
    failed.note = s("Not a media file");

    const struct {
        const ProjectFile& file;
        const char* word;
        QColor wordColour;
        std::optional<QString> detail;
        bool useAnyway;
    } cases[] = {
        {pending, "Checking", Theme::textTertiary, s("Checking…"), false},
        {okBare, "Ready", Theme::ready, std::nullopt, false},
        {okSilent, "Ready", Theme::ready, s("1:05 · 1920×1080 · no audio"), false},
        {warning, "Check this", Theme::processing, s("has no audio · 1:02:05 · 1920×1080 · no audio"), true},
        {kept, "Kept", Theme::textSecondary, s("has no audio · 1:02:05 · 1920×1080 · no audio"), false},
        {warningBare, "Check this", Theme::processing, s(""), true},
        {failed, "Unreadable", Theme::failed, s("Not a media file"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(ProjectFileRow::stateLabel(c.file), s(c.word));
        EXPECT_EQ(ProjectFileRow::stateColour(c.file), c.wordColour);
        EXPECT_EQ(ProjectFileRow::detail(c.file), c.detail);
        EXPECT_EQ(c.file.needsConfirmation(), c.useAnyway);
    }
}

TEST(ProjectImportSummary, FirstMatchingRuleWins)
{
    const auto a = [](ProjectFileState state, std::optional<bool> confirmed = std::nullopt) {
        return fileOf(ProjectFileRole::aRoll, state, confirmed);
    };
    const auto audio = [](ProjectFileState state) { return fileOf(ProjectFileRole::externalAudio, state); };
    const auto project = [](std::vector<ProjectFile> files) {
        Project p;
        p.files = std::move(files);
        return p;
    };
    // Free space is handed over as a function. No value means that it is unknown, and these rows
    // then stay clear of the disk space rule.
    const auto none = [] { return std::optional<double>(); };
    // The rules in order: no A-roll, a file still pending, a failed file, an undecided warning,
    // and last the counts by role. So pending beside failed reads as checking, with just the
    // pending file counted, and failed beside a warning asks for the removal first. External audio
    // alone does not stand in for A-roll.
    const struct {
        Project project;
        const char* summary;
        // False unless a row says otherwise, so the rows that can start stand out.
        bool canStart = false;
    } cases[] = {
        {project({}), "Add at least one A-roll file to start."},
        {project({audio(ProjectFileState::ok)}), "Add at least one A-roll file to start."},
        {project({a(ProjectFileState::pending), a(ProjectFileState::failed)}), "Checking 1 file…"},
        {project({a(ProjectFileState::pending), a(ProjectFileState::pending), a(ProjectFileState::pending)}),
         "Checking 3 files…"},
        {project({a(ProjectFileState::failed), a(ProjectFileState::warning)}), "Remove 1 unreadable file to start."},
        {project({a(ProjectFileState::failed), a(ProjectFileState::failed)}), "Remove 2 unreadable files to start."},
        {project({a(ProjectFileState::warning)}), "1 file need a decision."},
        {project({a(ProjectFileState::warning), a(ProjectFileState::warning)}), "2 files need a decision."},
        {project({a(ProjectFileState::warning, true)}), "1 A-roll", true},
        {project({a(ProjectFileState::ok), a(ProjectFileState::ok), audio(ProjectFileState::ok),
                  fileOf(ProjectFileRole::bRoll, ProjectFileState::ok)}),
         "2 A-roll · 1 External audio · 1 B-roll", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.summary);
        EXPECT_EQ(ProjectImportSheet::summary(c.project, none), s(c.summary));
        // Text and permission are worked out by separate calls and must agree: the rows that list
        // counts are the ones that can start.
        EXPECT_EQ(c.project.canStartProcessing(), c.canStart);
    }
}

TEST(ProjectImportSummary, LowDiskSpaceOnlyWhenTheEstimateTimesOneAndAHalfExceedsTheFreeSpace)
{
    Project p;
    ProjectFile f = fileOf(ProjectFileRole::aRoll, ProjectFileState::ok);
    // 25 MB a minute: 990.96 s is 412.9 MB.
    f.media = mediaOf(990.96, true);
    p.files = {f};
    const double estimate = p.estimatedWorkingSpaceMB();
    // The estimate is checked first, as the rest builds on it. The text below says 412 for 412.9,
    // so the megabytes are cut off and not rounded.
    ASSERT_NEAR(estimate, 412.9, 1e-9);
    // The limit is 412.9 * 1.5 = 619.35 MB. Exactly that much free space is enough, and one
    // megabyte less brings the notice; the same product is used on both sides, so the equality is
    // exact.
    EXPECT_EQ(ProjectImportSheet::summary(p, [&] { return std::optional(estimate * 1.5); }), s("1 A-roll"));
    EXPECT_EQ(ProjectImportSheet::summary(p, [&] { return std::optional(estimate * 1.5 - 1); }),
              s("1 A-roll · low disk space — needs about 412 MB"));
    // When the free space cannot be told, no notice is shown.
    EXPECT_EQ(ProjectImportSheet::summary(p, [] { return std::optional<double>(); }), s("1 A-roll"));
}

TEST(ProjectImportSilentClip, FirstUndecidedWarningNotYetAsked)
{
    Project p;
    const ProjectFile ok = fileOf(ProjectFileRole::aRoll, ProjectFileState::ok);
    const ProjectFile first = fileOf(ProjectFileRole::bRoll, ProjectFileState::warning, std::nullopt, "one.mov");
    // This warning stands before the others in the list but has been decided, so it must be passed
    // over.
    const ProjectFile confirmed = fileOf(ProjectFileRole::aRoll, ProjectFileState::warning, true);
    // A confirmation of false is still undecided, the same as none at all, so this file is asked
    // about as well.
    const ProjectFile second = fileOf(ProjectFileRole::aRoll, ProjectFileState::warning, false, "two.mov");
    p.files = {ok, confirmed, first, second};
    EXPECT_EQ(ProjectImportSheet::silentClip(p, {})->id, first.id);
    // The second argument holds the ids already asked about. With the first one in it the search
    // goes on to the next warning, and with both in it nothing is left, though neither has been
    // confirmed.
    EXPECT_EQ(ProjectImportSheet::silentClip(p, {first.id})->id, second.id);
    EXPECT_FALSE(ProjectImportSheet::silentClip(p, {first.id, second.id}));
}
