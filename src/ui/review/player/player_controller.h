#pragma once

#include "export/composition_builder.h"
#include "export/export_plan.h"
#include "model/cancellation.h"
#include "model/kept_ranges.h"
#include "review/review_state.h"
#include "ui/review/player/composition_playlist.h"
#include "ui/review/player/player_backend.h"
#include "ui/review/player/transport.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <span>

namespace kavri {

// The player of the open review: plays only the kept material of the cut,
// with the J/K/L shuttle, a picture-only jog, exact seeks, frame and word
// steps, and the audition of a selection. Kept time runs from 0 to the
// cut's length; timeline time is the review timeline's, converted through
// `ranges`. Main thread only.
class PlayerController : public QObject {
    Q_OBJECT
    Q_PROPERTY(double keptTime READ keptTime NOTIFY keptTimeChanged)
    Q_PROPERTY(double keptDuration READ keptDuration NOTIFY keptDurationChanged)
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY isPlayingChanged)
    Q_PROPERTY(bool usesExternalAudio READ usesExternalAudio NOTIFY usesExternalAudioChanged)
    Q_PROPERTY(bool isRebuilding READ isRebuilding NOTIFY isRebuildingChanged)
    Q_PROPERTY(double speed READ speed WRITE setSpeed NOTIFY speedChanged)
    Q_PROPERTY(bool isReversing READ isReversing NOTIFY isReversingChanged)
    Q_PROPERTY(bool isJogging READ isJogging NOTIFY isJoggingChanged)
    Q_PROPERTY(bool isAuditioning READ isAuditioning NOTIFY isAuditioningChanged)
    Q_PROPERTY(double auditionTime READ auditionTime NOTIFY auditionTimeChanged)
    Q_PROPERTY(double auditionDuration READ auditionDuration NOTIFY auditionDurationChanged)
    Q_PROPERTY(QStringList missingMedia READ missingMedia NOTIFY missingMediaChanged)

public:
    // Reads the media facts of files not seen before; a file it leaves out
    // counts as unreadable.
    using MediaProber = std::function<QCoro::Task<CompositionBuilder::MediaFacts>(QStringList, CancellationToken)>;

    // One piece of the audition: where it starts in the audition, how long
    // it is and where it starts on the review timeline.
    struct AuditionSpan {
        double start = 0;
        double duration = 0;
        double timeline = 0;
        bool operator==(const AuditionSpan&) const = default;
    };

    // Takes ownership of the backend. Without a prober, files are probed
    // with ffmpeg.
    explicit PlayerController(PlayerBackend* backend, MediaProber prober = {}, QObject* parent = nullptr);
    ~PlayerController() override;

    // --- loading ---
    // Adopts a plan and its mapping; the first plan is built at once, later
    // ones 0.4 s after the last load, at the same kept time.
    void load(const std::optional<ExportPlan>& plan, const KeptRanges& ranges);

    double keptTime() const { return m_keptTime; }
    double keptDuration() const { return m_keptDuration; }
    bool isPlaying() const { return m_isPlaying; }
    bool usesExternalAudio() const { return m_usesExternalAudio; }
    bool isRebuilding() const { return m_isRebuilding; }
    double speed() const { return m_speed; }
    bool isReversing() const { return m_isReversing; }
    bool isJogging() const { return m_isJogging; }
    bool isAuditioning() const { return m_isAuditioning; }
    double auditionTime() const { return m_auditionTime; }
    double auditionDuration() const { return m_auditionDuration; }
    // Files the cut plays that could not be read (moved, deleted, damaged):
    // while there are any, nothing plays.
    const QStringList& missingMedia() const { return m_missingMedia; }
    const KeptRanges& ranges() const { return m_ranges; }
    const std::optional<ExportPlan>& plan() const { return m_plan; }
    const Transport::Cursor& cursor() const { return m_cursor; }
    const QList<AuditionSpan>& auditionSpans() const { return m_auditionSpans; }
    PlayerBackend* backend() const { return m_backend; }

    double timelineTime() const;
    double frameDurationS() const;
    double displayTime() const { return m_isAuditioning ? m_auditionTime : m_keptTime; }
    double displayDuration() const { return m_isAuditioning ? m_auditionDuration : m_keptDuration; }

    // --- transport ---
    void toggle();
    void play();
    void pause();
    void playForward();
    void playBackward();
    void setSpeed(double speed);
    void startShuttle();
    void seek(double keptSeconds);
    void command(double keptSeconds, std::optional<double> timeline);
    void step(int frames);
    void stepWord(int direction, std::span<const double> starts);
    double cursorTimelineTime() const;

    // --- audition ---
    void playSelection(const QList<SelectionSpan>& spans);
    void endAudition();
    double auditionTimeline(double auditionSeconds) const;

    // The quiet period after a load, and the jog's tick: tests fire them.
    QTimer& rebuildDelay() { return m_rebuildDelay; }
    QTimer& jogTick() { return m_jogTick; }

Q_SIGNALS:
    void keptTimeChanged();
    void keptDurationChanged();
    void isPlayingChanged();
    void usesExternalAudioChanged();
    void isRebuildingChanged();
    void speedChanged();
    void isReversingChanged();
    void isJoggingChanged();
    void isAuditioningChanged();
    void auditionTimeChanged();
    void auditionDurationChanged();
    void missingMediaChanged();
    void rangesChanged();
    // A rebuild installed, cleared or dropped its result.
    void rebuildFinished();
    // An audition start ended: it plays, or it came to nothing.
    void auditionStartFinished();

private:
    // A running build: fired by a newer load, an audition end or the
    // controller's end.
    struct Work {
        CancellationSource cancel;
        bool finished = false;
    };

    static QCoro::Task<void> runRebuild(QPointer<PlayerController> self, std::shared_ptr<Work> work, double resumeAt);
    static QCoro::Task<void> runAudition(QPointer<PlayerController> self, std::shared_ptr<Work> work,
                                         QList<SelectionSpan> spans, ExportPlan plan);
    // The facts of the plan's files, probing only those not seen before.
    static QCoro::Task<bool> ensureFacts(QPointer<PlayerController> self, ExportPlan plan, CancellationToken cancel);

    void startRebuild(double resumeAt);
    void cancelRebuild();
    void clearCut();
    void finishRebuild(const std::shared_ptr<Work>& work);
    void jog();
    void onTimeReported(double seconds);

    void storeSpeed(double v);
    void setKeptTime(double v);
    void setKeptDuration(double v);
    void setIsPlaying(bool v);
    void setUsesExternalAudio(bool v);
    void setIsRebuilding(bool v);
    void setIsReversing(bool v);
    void setIsJogging(bool v);
    void setIsAuditioning(bool v);
    void setAuditionTime(double v);
    void setAuditionDuration(double v);
    void setMissingMedia(const QStringList& paths);
    double clampKept(double t) const;

    PlayerBackend* m_backend;
    MediaProber m_prober;
    CompositionBuilder::MediaFacts m_facts; // by path, kept for the controller's life

    double m_keptTime = 0;
    double m_keptDuration = 0;
    bool m_isPlaying = false;
    bool m_usesExternalAudio = false;
    bool m_isRebuilding = false;
    double m_speed = 1;
    bool m_isReversing = false;
    bool m_isJogging = false;
    bool m_isAuditioning = false;
    double m_auditionTime = 0;
    double m_auditionDuration = 0;
    QStringList m_missingMedia;
    KeptRanges m_ranges;

    std::optional<ExportPlan> m_plan;
    // The stretches of the cut on the player with the frames each shows:
    // frame steps count in them.
    QList<CompositionPlaylist::Lead> m_frames;
    Transport::Cursor m_cursor;
    QList<AuditionSpan> m_auditionSpans;
    std::shared_ptr<Work> m_rebuild;
    std::shared_ptr<Work> m_audition;
    QTimer m_rebuildDelay;
    QTimer m_jogTick;
};

} // namespace kavri
