/*
 * Builds the style screen: the profiles on the left and, beside them, either an empty state or the
 * drop target with the selected profile's videos. AppState holds the data. The screen asks it to
 * select, create, delete or add, and redraws on its signals through refreshProfiles and
 * refreshDetail, which read the state anew each time. Profile rows only emit signals; the screen
 * turns them into state calls, a move of the focus or, for a deletion, a dialog first.
 * m_pendingDeletion holds the profile that dialog asks about until it closes.
 */
#include "ui/styles/your_style_view.h"

#include "app/app_state.h"
#include "ui/kit/accessibility.h"
#include "ui/kit/empty_state_view.h"
#include "ui/kit/field_box.h"
#include "ui/kit/file_dialog_choice.h"
#include "ui/kit/kavri_button.h"
#include "ui/kit/plain_text.h"
#include "ui/kit/theme.h"
#include "ui/styles/reference_drop_target.h"
#include "ui/styles/style_video_list.h"

#include <QAccessible>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace kavri::styles {

namespace {

// A panel of the screen: `fill` on a rounded rectangle of radius 10 with the
// stroke line inside its edge.
class Panel : public QWidget {
public:
    explicit Panel(QColor fill, QWidget* parent = nullptr) : QWidget(parent), m_fill(fill) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        Theme::kavriPanel(p, rect(), m_fill, 10, Theme::stroke, 1);
    }

private:
    QColor m_fill;
};

// One of `states` shows at a time, centred on the panel.
QWidget* emptyStatePanel(std::initializer_list<EmptyStateView*> states)
{
    auto* panel = new Panel(Theme::panel);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(16, 32, 16, 32);
    // Equal stretches above and below keep the visible state in the vertical middle; a hidden
    // state takes no room in the layout.
    layout->addStretch(1);
    for (EmptyStateView* state : states) {
        // The texts are fixed: the height they need at their own width,
        // which the layout's height-for-width misses for a wrapped message.
        state->setMinimumHeight(state->sizeHint().height());
        layout->addWidget(state, 0, Qt::AlignHCenter);
    }
    layout->addStretch(1);
    return panel;
}

// The file patterns of every video and audio type the system knows.
QString mediaNameFilter()
{
    // QFileDialog takes the space-separated patterns inside the parentheses as the filter, as in
    // "Videos and audio (*.mp4 *.mp3)".
    QStringList patterns;
    for (const QMimeType& type : QMimeDatabase().allMimeTypes()) {
        const QString name = type.name();
        if (name.startsWith(QLatin1String("video/")) || name.startsWith(QLatin1String("audio/")))
            patterns.append(type.globPatterns());
    }
    // Several types can claim the same pattern, which would otherwise be listed once for each of
    // them.
    patterns.removeDuplicates();
    return QStringLiteral("Videos and audio (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
}

} // namespace

// Does not block: open() returns at once and the choice arrives later through `chosen`. The dialog
// is therefore allocated on the heap and deletes itself when it closes.
void dialogVideoImporter(QWidget* window, std::function<void(const QList<QUrl>&)> chosen)
{
    auto* dialog = new QFileDialog(window, QStringLiteral("Add videos"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setNameFilter(mediaNameFilter());
    dialog->setWindowModality(Qt::WindowModal);
    DialogFolders::startIn(dialog, QStringLiteral("video"));
    whenFilesChosen(dialog, dialog, std::move(chosen));
    dialog->open();
}

// ---- profile rows ----

ProfileRow::ProfileRow(const CreatorProfile& profile, QWidget* parent) : QWidget(parent), m_profile(profile)
{
    setObjectName(QStringLiteral("profileRow"));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusPolicy(Qt::StrongFocus);
    // One of the list, picked by a press: a radio button, on while selected.
    Accessibility::describe(this, {QAccessible::RadioButton,
                                   [](const QWidget* w) { return static_cast<const ProfileRow*>(w)->isSelected(); },
                                   [](QWidget* w) { Q_EMIT static_cast<ProfileRow*>(w)->clicked(); }});
    setAccessibleName(profile.name);
    // No count is known yet, so the description starts as "0 videos" until display brings a
    // different one.
    setAccessibleDescription(countText(0));
}

// Takes over what the row shows. refreshProfiles calls this for all rows on every change, so the
// early return spares unchanged rows a repaint and keeps assistive technology from hearing news
// that is none.
void ProfileRow::display(const CreatorProfile& profile, qsizetype videoCount, bool selected)
{
    if (profile == m_profile && videoCount == m_count && selected == m_selected) return;
    const bool selectionChanged = selected != m_selected;
    m_profile = profile;
    m_count = videoCount;
    m_selected = selected;
    // Qt tells assistive technology about a new name or description itself.
    setAccessibleName(profile.name);
    setAccessibleDescription(countText(videoCount));
    // Announced only after the members are stored, so a state read back in response is already the
    // new one. The flag is set for selecting and deselecting alike, because it marks which state
    // changed and not its value.
    if (selectionChanged) {
        QAccessible::State checked;
        checked.checked = true;
        Accessibility::announceState(this, checked);
    }
    update();
}

// Used by both event and keyPressEvent, so the keys withheld from shortcuts are exactly those the
// row handles. The keypad modifier is ignored because Enter on the number pad carries it; with
// Shift, Ctrl or Alt held the key is not the row's.
bool ProfileRow::isRowKey(const QKeyEvent& event)
{
    if ((event.modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
    switch (event.key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
        return true;
    default:
        return false;
    }
}

bool ProfileRow::event(QEvent* event)
{
    // A window-wide shortcut on these keys waits while a row has the focus.
    if (event->type() == QEvent::ShortcutOverride && isRowKey(*static_cast<QKeyEvent*>(event))) {
        // Accepting the override tells Qt to deliver the key as an ordinary press, which then
        // arrives in keyPressEvent instead of triggering the shortcut.
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

void ProfileRow::keyPressEvent(QKeyEvent* event)
{
    if (!isRowKey(*event)) {
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
        // The row does not know its neighbours, so it sends only a direction, -1 for up and 1 for
        // down, and the screen finds the row to focus.
        Q_EMIT stepRequested(event->key() == Qt::Key_Up ? -1 : 1);
        return;
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
        Q_EMIT deleteRequested();
        return;
    // What remains of the row's keys is Space, Return and Enter, which act like a mouse click.
    default:
        Q_EMIT clicked();
        return;
    }
}

void ProfileRow::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    // The focus ring is drawn by paintEvent, so it appears and disappears only with a repaint on
    // each focus change.
    update();
}

void ProfileRow::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    update();
}

QString ProfileRow::countText(qsizetype count)
{
    return QString::number(count) + (count == 1 ? QStringLiteral(" video") : QStringLiteral(" videos"));
}

// The 20 is the text inset of 10 pixels on both sides and has to match the rectangles in
// paintEvent: a row 200 wide leaves 180 for the name.
QString ProfileRow::shownName() const
{
    return QFontMetrics(Theme::Typography::bodyMedium()).elidedText(m_profile.name, Qt::ElideRight, width() - 20);
}

// Name line, gap of 2, count line and 6 pixels above and below, the same figures paintEvent uses.
// With line heights of 17 and 13 this gives 44: the count starts at 6 + 17 + 2 = 25 and ends at
// 38, which leaves the lower 6. Changing one place means changing the other.
QSize ProfileRow::sizeHint() const
{
    const int h = QFontMetrics(Theme::Typography::bodyMedium()).height() + 2
                  + QFontMetrics(Theme::Typography::micro()).height() + 12;
    return {200, h};
}

void ProfileRow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (m_selected) {
        p.setPen(Qt::NoPen);
        p.setBrush(Theme::toQColor(Theme::cardRaised));
        p.drawRoundedRect(QRectF(rect()), 6, 6);
    }
    const QFontMetrics nameMetrics(Theme::Typography::bodyMedium());
    p.setFont(Theme::Typography::bodyMedium());
    p.setPen(Theme::textPrimary);
    p.drawText(QRect(10, 6, width() - 20, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter, shownName());
    p.setFont(Theme::Typography::micro());
    p.setPen(Theme::textTertiary);
    p.drawText(QRect(10, 6 + nameMetrics.height() + 2, width() - 20, QFontMetrics(Theme::Typography::micro()).height()),
               Qt::AlignLeft | Qt::AlignVCenter, countText(m_count));
    // Drawn last so that the ring lies over the fill of a selected row.
    if (hasFocus())
        Theme::kavriPanel(p, QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), Qt::transparent, 6, Theme::focusRing,
                          1.5);
}

// Accepting the left press makes the row the receiver of the matching release; presses of other
// buttons stay unaccepted and pass on to the parent.
void ProfileRow::mousePressEvent(QMouseEvent* event) { event->setAccepted(event->button() == Qt::LeftButton); }

void ProfileRow::mouseReleaseEvent(QMouseEvent* event)
{
    // The release arrives here even when the pointer has left the row, so the position is checked:
    // dragging off before letting go cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) Q_EMIT clicked();
}

void ProfileRow::contextMenuEvent(QContextMenuEvent* event)
{
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("profileMenu"));
    // popup returns at once, so the menu cannot live on the stack and deletes itself when it
    // closes. Its action takes the same way as the Delete key and ends in stageDeletion.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    connect(menu->addAction(QStringLiteral("Delete Profile…")), &QAction::triggered, this,
            &ProfileRow::deleteRequested);
    menu->popup(event->globalPos());
}

// ---- the screen ----

YourStyleView::YourStyleView(app::AppState& state, YourStyleSeams seams, QWidget* parent)
    : QWidget(parent), m_state(state), m_seams(std::move(seams))
{
    setObjectName(QStringLiteral("yourStyleView"));
    auto* screen = new QVBoxLayout(this);
    screen->setContentsMargins(32, 32, 32, 32);
    screen->setSpacing(24);

    auto* header = new QVBoxLayout;
    header->setSpacing(4);
    header->addWidget(
        PlainText::label(QStringLiteral("Style profiles"), Theme::Typography::title(), Theme::textPrimary));
    header->addWidget(PlainText::label(QStringLiteral("A profile learns how a creator edits, from their published "
                                                      "videos."),
                                       Theme::Typography::caption(), Theme::textSecondary));
    screen->addLayout(header);

    auto* body = new QHBoxLayout;
    body->setSpacing(24);
    body->addWidget(buildProfileList());

    auto* detail = new QVBoxLayout;
    detail->setSpacing(24);
    m_noProfileState =
        new EmptyStateView(QStringLiteral("person.crop.circle.badge.plus"), QStringLiteral("No profiles yet"),
                           QStringLiteral("Create a profile and Kavri learns that creator's style "
                                          "from their published videos."));
    m_noSelectionState =
        new EmptyStateView(QStringLiteral("person.crop.circle.badge.plus"), QStringLiteral("No profile selected"),
                           QStringLiteral("Pick a profile on the left to see its videos."));
    m_noProfilePanel = emptyStatePanel({m_noProfileState, m_noSelectionState});
    m_noProfilePanel->setObjectName(QStringLiteral("noProfileState"));
    m_dropTarget = new ReferenceDropTarget(state);
    connect(m_dropTarget, &ReferenceDropTarget::importRequested, this, &YourStyleView::openImporter);
    m_emptyPanel = emptyStatePanel(
        {new EmptyStateView(QStringLiteral("waveform.badge.magnifyingglass"), QStringLiteral("No videos yet"),
                            QStringLiteral("Add a few published videos and Kavri learns "
                                           "how you cut."))});
    m_emptyPanel->setObjectName(QStringLiteral("emptyState"));
    // The list's callbacks go straight to the state and need nothing from the screen, so they
    // capture only this pointer.
    app::AppState* model = &state;
    m_videoList = new StyleVideoList({[model](const QUuid& id) { model->cancelYouTubeDownload(id); },
                                      [model](const StyleVideo& video) { model->startIngest(video); }},
                                     m_seams.processingBar);
    // The four parts share one column and refreshDetail decides which of them show. The drop
    // target has no stretch, so the part under it takes the remaining height.
    detail->addWidget(m_noProfilePanel, 1);
    detail->addWidget(m_dropTarget);
    detail->addWidget(m_emptyPanel, 1);
    detail->addWidget(m_videoList, 1);
    body->addLayout(detail, 1);
    screen->addLayout(body, 1);

    // Rows show a name, a video count and the selection, and these three signals cover them.
    // Download changes matter only to the detail side, which is connected separately below.
    for (auto signal : {&app::AppState::profilesChanged, &app::AppState::selectedProfileIDChanged,
                        &app::AppState::styleVideosChanged})
        connect(&state, signal, this, &YourStyleView::refreshProfiles);
    for (auto signal : {&app::AppState::profilesChanged, &app::AppState::selectedProfileIDChanged,
                        &app::AppState::selectedProfileChanged, &app::AppState::styleVideosChanged,
                        &app::AppState::youtubeDownloadsChanged})
        connect(&state, signal, this, &YourStyleView::refreshDetail);
    // The signals report only later changes, so the first fill happens here, after every widget
    // the two functions touch has been created.
    refreshProfiles();
    refreshDetail();
}

YourStyleView::~YourStyleView()
{
    // A dialog still open goes first, so its closing reaches no half-destroyed screen.
    if (m_dialog) {
        m_dialog->disconnect(this);
        delete m_dialog;
    }
}

QWidget* YourStyleView::buildProfileList()
{
    auto* panel = new Panel(Theme::panel);
    panel->setObjectName(QStringLiteral("profileList"));
    panel->setFixedWidth(240);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(1, 1, 1, 1);
    column->setSpacing(0);

    auto* rows = new QWidget;
    m_rowColumn = new QVBoxLayout(rows);
    m_rowColumn->setContentsMargins(6, 6, 6, 6);
    m_rowColumn->setSpacing(2);
    m_noProfiles =
        PlainText::label(QStringLiteral("No profiles yet."), Theme::Typography::caption(), Theme::textTertiary);
    m_noProfiles->setAlignment(Qt::AlignCenter);
    m_noProfiles->setContentsMargins(0, 24, 0, 24);
    m_rowColumn->addWidget(m_noProfiles);
    m_rowColumn->addStretch(1);
    QScrollArea* scroll = clearScrollArea(rows);
    scroll->setAccessibleName(QStringLiteral("Profiles"));
    m_profileScroll = scroll;
    column->addWidget(scroll, 1);
    column->addWidget(rowDivider());

    m_newProfile = new KavriButton(QStringLiteral("New profile"), KavriButton::Kind::quiet, KavriButton::Size::small);
    m_newProfile->setObjectName(QStringLiteral("newProfile"));
    m_newProfile->setSymbol(QStringLiteral("plus"));
    auto* buttonBox = new QWidget;
    auto* buttonLayout = new QHBoxLayout(buttonBox);
    buttonLayout->setContentsMargins(6, 6, 6, 6);
    buttonLayout->addWidget(m_newProfile);
    buttonLayout->addStretch(1);
    column->addWidget(buttonBox);
    connect(m_newProfile, &KavriButton::clicked, this, [this] { setCreating(true); });

    m_nameRow = new QWidget;
    m_nameRow->setObjectName(QStringLiteral("profileNameRow"));
    auto* nameLayout = new QHBoxLayout(m_nameRow);
    nameLayout->setContentsMargins(10, 10, 10, 10);
    nameLayout->setSpacing(6);
    m_name = new QLineEdit;
    m_name->setObjectName(QStringLiteral("profileName"));
    m_name->setPlaceholderText(QStringLiteral("Profile name"));
    m_name->setAccessibleName(QStringLiteral("Profile name"));
    m_name->setFont(Theme::Typography::body());
    // The filter lets Escape in the field close the creation area, see eventFilter.
    m_name->installEventFilter(this);
    nameLayout->addWidget(new KavriFieldBox(m_name), 1);
    m_addProfile = new KavriButton(QStringLiteral("Add"), KavriButton::Kind::primary, KavriButton::Size::small);
    m_addProfile->setObjectName(QStringLiteral("addProfile"));
    m_addProfile->setEnabled(false);
    nameLayout->addWidget(m_addProfile, 0, Qt::AlignVCenter);
    column->addWidget(m_nameRow);
    m_nameRow->hide();
    // Keeps the creation area where the button was while the field is open.
    m_newProfile->setProperty("box", QVariant::fromValue<QObject*>(buttonBox));
    // Trimmed as in createProfile, so a name of spaces alone leaves the button disabled.
    connect(m_name, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_addProfile->setEnabled(!text.trimmed().isEmpty()); });
    connect(m_name, &QLineEdit::returnPressed, this, &YourStyleView::createProfile);
    connect(m_addProfile, &KavriButton::clicked, this, &YourStyleView::createProfile);
    return panel;
}

void YourStyleView::setCreating(bool creating)
{
    // buildProfileList stored the button's box in this property as a QObject pointer. It has to be
    // read as that same type and then cast back to a widget.
    auto* buttonBox = qobject_cast<QWidget*>(m_newProfile->property("box").value<QObject*>());
    buttonBox->setVisible(!creating);
    m_nameRow->setVisible(creating);
    // Closing clears the field, and the resulting textChanged disables the Add button again, so
    // the next opening starts empty.
    if (creating)
        m_name->setFocus(Qt::OtherFocusReason);
    else
        m_name->clear();
}

void YourStyleView::createProfile()
{
    const QString name = m_name->text().trimmed();
    // Return in the field comes here without passing the Add button, so its disabled state is no
    // protection against an empty name.
    if (name.isEmpty()) return;
    m_state.createProfile(name);
    setCreating(false);
}

bool YourStyleView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_name && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        setCreating(false);
        // Consuming the key keeps Escape from doing anything beyond closing the name field.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void YourStyleView::refreshProfiles()
{
    const std::vector<CreatorProfile>& profiles = m_state.profiles();
    // Counts every profile's videos in one pass. A missing key starts at zero, and videos without
    // a profile are left out.
    QHash<QUuid, qsizetype> counts;
    for (const StyleVideo& video : m_state.styleVideos())
        if (video.profileID) ++counts[*video.profileID];
    const std::optional<QUuid>& selected = m_state.selectedProfileID();

    // Rows follow the list by position; a row shows whichever profile stands there.
    while (m_rows.size() > profiles.size()) {
        // Rows are taken from the end whichever profile went away: after deleting B from A, B, C
        // the third widget goes and the second shows C through display below.
        delete m_rows.back();
        m_rows.pop_back();
    }
    while (m_rows.size() < profiles.size()) {
        auto* row = new ProfileRow(profiles[m_rows.size()]);
        // The index lies right behind the last row and before the "No profiles yet." label and the
        // stretch. With two rows present the new one goes to index 2.
        m_rowColumn->insertWidget(int(m_rows.size()), row);
        // The slots ask the row for its profile when the signal comes, because by then the row may
        // show a different one than it was created with.
        connect(row, &ProfileRow::clicked, this, [this, row] { m_state.select(row->profile().id); });
        connect(row, &ProfileRow::deleteRequested, this, [this, row] { stageDeletion(row->profile()); });
        connect(row, &ProfileRow::stepRequested, this, [this, row](int direction) {
            // The position is looked up at the key press. Up on the first row gives -1 and Down on
            // the last of three gives 3; both fall outside the range and leave the focus where it
            // is.
            const auto at = std::find(m_rows.begin(), m_rows.end(), row) - m_rows.begin() + direction;
            if (at >= 0 && at < qsizetype(m_rows.size())) m_rows[size_t(at)]->setFocus(Qt::TabFocusReason);
        });
        // Tab goes from the list through the rows in their order to the button under them.
        QWidget::setTabOrder(m_rows.empty() ? static_cast<QWidget*>(m_profileScroll) : m_rows.back(), row);
        // Linking the new row to the button again keeps the button last: adding C after A and B
        // gives A, B, C, button.
        QWidget::setTabOrder(row, m_newProfile);
        m_rows.push_back(row);
    }
    // A profile without videos has no entry in the hash and gets 0. With nothing selected the
    // empty optional equals no id, so no row is shown as selected.
    for (size_t i = 0; i < profiles.size(); ++i)
        m_rows[i]->display(profiles[i], counts.value(profiles[i].id), selected == profiles[i].id);
    m_noProfiles->setVisible(profiles.empty());
}

// Three outcomes are possible: without a selected profile the panel with one of its two messages,
// with an empty profile the drop target over the empty state, and otherwise the drop target over
// the list.
void YourStyleView::refreshDetail()
{
    const std::optional<CreatorProfile> profile = m_state.selectedProfile();
    const bool none = m_state.profiles().empty();
    m_noProfileState->setVisible(none);
    m_noSelectionState->setVisible(!none);
    m_noProfilePanel->setVisible(!profile);
    m_dropTarget->setVisible(profile.has_value());
    // The lists are asked for only while a profile is selected; without one both stay empty.
    const std::vector<StyleVideo> videos = profile ? m_state.selectedProfileVideos() : std::vector<StyleVideo>{};
    const std::vector<app::YouTubeDownload> downloads =
        profile ? m_state.selectedProfileDownloads() : std::vector<app::YouTubeDownload>{};
    const bool empty = videos.empty() && downloads.empty();
    m_emptyPanel->setVisible(profile && empty);
    m_videoList->setVisible(profile && !empty);
    // A hidden list is not updated and keeps its old rows. That does no harm, since it is filled
    // here whenever it shows and setContent drops the ids that are gone.
    if (profile && !empty) m_videoList->setContent(downloads, videos, m_state.analyzedVideoCount());
}

EmptyStateView* YourStyleView::noProfileState() const
{
    // isHidden reads the state's own flag, so the answer also holds while the panel or the whole
    // screen is not visible.
    return m_noProfileState->isHidden() ? m_noSelectionState : m_noProfileState;
}

void YourStyleView::stageDeletion(const CreatorProfile& profile)
{
    // Closing an open dialog runs finishDeletion, which empties m_pendingDeletion. The new profile
    // must therefore be stored after this line, or it would be cleared along with the old one.
    if (m_dialog) m_dialog->close();
    m_pendingDeletion = profile;
    auto* box = new QMessageBox(this);
    box->setObjectName(QStringLiteral("deleteProfileDialog"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(QMessageBox::Warning);
    // The profile name is user text, so markup in it is shown as typed.
    box->setTextFormat(Qt::PlainText);
    box->setText(QStringLiteral("Delete \u201c") + profile.name + QStringLiteral("\u201d?"));
    box->setInformativeText(QStringLiteral("Projects using this profile keep working, in No-profile mode."));
    QPushButton* remove = box->addButton(QStringLiteral("Delete Profile"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    // Return and Escape both lead to Cancel, so deleting takes a deliberate choice of the other
    // button.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    // Every way the dialog closes clears the staged profile; only the
    // destructive button deletes.
    QPointer<QMessageBox> guard(box);
    // The signal also comes when the dialog is closed without a click on the destructive button.
    // Only that button confirms, and a box that no longer exists counts as a refusal.
    connect(box, &QMessageBox::finished, this,
            [this, guard, remove] { finishDeletion(guard && guard->clickedButton() == remove); });
    m_dialog = box;
    box->open();
}

void YourStyleView::finishDeletion(bool confirmed)
{
    // The staged profile is taken out before the state is told to delete, so nothing that runs
    // during that call finds it still staged. It is a copy and does not depend on the state's
    // list.
    const std::optional<CreatorProfile> staged = std::exchange(m_pendingDeletion, std::nullopt);
    if (confirmed && staged) m_state.deleteProfile(staged->id);
}

void YourStyleView::openImporter()
{
    // Without an importer the request has no effect.
    if (!m_seams.importer) return;
    // The dialog outlives the screen when the section changes meanwhile: its
    // answer is then dropped.
    QPointer<YourStyleView> self(this);
    m_seams.importer(window(), [self](const QList<QUrl>& urls) {
        // An empty choice never reaches the state.
        if (!self || urls.isEmpty()) return;
        self->m_state.addStyleVideos(urls);
    });
}

void YourStyleView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Theme::window);
}

} // namespace kavri::styles
