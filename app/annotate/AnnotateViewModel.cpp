/*
 * Keeps the state behind the annotate page and turns it into a composed preview. A changed setting
 * raises PropertyChanged, which leads through OnOwnPropertyChanged to Redraw. Redraw takes
 * snapshots with NotesNow and InsetsNow on the UI thread, hands them to the static Compose on the
 * thread pool and brings the result back through SetPicture. Notes and close-ups appear only once
 * solved_ and sky_ are both set; before that the plain picture is composed. Two generation
 * counters, one for loads and one for redraws, let a late result recognise that it has been
 * overtaken.
 */
#include "annotate/AnnotateViewModel.h"

#include "framing/PictureAnnotations.h"
#include "framing/PictureFrame.h"
#include "framing/Typefaces.h"
#include "shell/BackgroundTasks.h"
#include "shell/NightVision.h"

#include "catalog/PlateSolving.h"

#include <QLocale>
#include <QPromise>
#include <QUrl>

#include <cmath>
#include <numeric>

namespace halvora::app::annotate {

using engine::catalog::SkyAnnotations;
using engine::solve::PlateSolution;
using orvella::framing::PictureFrame;
using orvella::framing::SkyNotes;

namespace {

// Written without the leading "#", like the hex codes of PictureFrame::Colours, with which the
// constructor compares it.
const QString kIvory = QStringLiteral("F3EEE2");

} // namespace

AnnotateViewModel::AnnotateViewModel(QObject* parent)
    : ObservableObject(parent), insetObjects_(new InsetObjectList(this))
{
    // Hex stays the true colour, which goes into the drawn notes; the third value is the swatch as
    // night vision maps it at construction.
    for (const auto& [name, hex] : PictureFrame::Colours())
        colours_.push_back({name, hex, NightVision::Map(QColor(QStringLiteral("#") + hex))});
    SetFileName(QString());
    SetNote(QString(), false);
    // The setting's initial value is an empty name, so a real family is chosen here, before any
    // notes are drawn.
    SetNotesFont(PictureFrame::FirstFound(PictureFrame::SansFamilies(), orvella::framing::Families()));
    const auto ivory = std::find_if(colours_.begin(), colours_.end(),
                                    [](const ColourChoice& c) { return c.Hex.compare(kIvory, Qt::CaseInsensitive) == 0; });
    // When ivory is not in the list the first colour takes its place, so PictureFrame::Colours
    // must hold at least one entry.
    const ColourChoice start = ivory != colours_.end() ? *ivory : colours_.front();
    SetNotesMarkColour(start);
    SetNotesTextColour(start);
    // Connected after the initial values are set, so none of the setters above reaches Redraw.
    connect(this, &ObservableObject::PropertyChanged, this, &AnnotateViewModel::OnOwnPropertyChanged);
    connect(insetObjects_, &InsetObjectList::ChosenChanged, this, [this](int) {
        if (!bulkChange_) Redraw();
    });
    // Both solver functions are members so that SetSolver can replace them; Solve asks the first
    // before it starts the second.
    solverAvailable_ = [] { return engine::solve::PlateSolving::IsAvailable(); };
    solve_ = [](const std::vector<std::vector<float>>& planes, int width, int height,
                engine::solve::SolveReport* report) {
        return engine::solve::PlateSolving::SolvePicture(planes, width, height, report);
    };
}

AnnotateViewModel::~AnnotateViewModel() = default;

// Affects later solves only: Solve copies solve_ into its task, so one already running finishes
// with the function it started with.
void AnnotateViewModel::SetSolver(std::function<bool()> available, SolveFunction solve)
{
    solverAvailable_ = std::move(available);
    solve_ = std::move(solve);
}

void AnnotateViewModel::OnOwnPropertyChanged(const QString& name)
{
    // The prefix "Notes" lets the settings through but not the status properties: "Note" is too
    // short and "NoteIsError" differs at the fifth letter, so a new status text starts no redraw.
    if (name.size() < 5 || !(name.startsWith(QLatin1String("Notes")) || name.startsWith(QLatin1String("Inset")))) return;
    // These are derived or hold no setting of their own. InsetLinesLabel, for instance, is
    // announced along with InsetSideIndex, which already redraws; letting it pass would compose
    // the same preview twice.
    if (name == QLatin1String("InsetObjects") || name == QLatin1String("InsetLinesLabel") ||
        name == QLatin1String("InsetLinesFree"))
        return;
    Redraw();
}

// The numbers repeat the initial values in ORVELLA_ANNOTATE_SETTINGS and have to change together
// with them. A name without an entry gives nullopt.
std::optional<double> AnnotateViewModel::DefaultOf(const QString& name) const
{
    if (name == QLatin1String("NotesDensity")) return 0.7;
    if (name == QLatin1String("NotesTextSize")) return 1.0;
    if (name == QLatin1String("InsetZoom")) return 1.6;
    if (name == QLatin1String("InsetTileSize")) return 1.0;
    return std::nullopt;
}

// ---- plain properties ----

void AnnotateViewModel::SetPicture(const QImage& picture)
{
    // Every new composition is a new picture, even when its pixels happen to match.
    picture_ = picture;
    Raise(ObservableObject::Note<AnnotateViewModel>{"Picture", &AnnotateViewModel::PictureChanged});
}

void AnnotateViewModel::SetHasPicture(bool value)
{
    // ShowLanding and CanSave are computed from the fields on each read and have no setter, so
    // each field they depend on must announce them. CanSave is therefore also listed in SetBusy
    // and SetSolved.
    SetProperty(hasPicture_, value, ObservableObject::Note<AnnotateViewModel>{"HasPicture", &AnnotateViewModel::HasPictureChanged},
                {.Dependents = {{"ShowLanding", &AnnotateViewModel::ShowLandingChanged},
                                {"CanSave", &AnnotateViewModel::CanSaveChanged}}});
}

void AnnotateViewModel::SetBusy(bool value)
{
    SetProperty(busy_, value, ObservableObject::Note<AnnotateViewModel>{"Busy", &AnnotateViewModel::BusyChanged},
                {.Dependents = {{"Idle", &AnnotateViewModel::IdleChanged}, {"CanSave", &AnnotateViewModel::CanSaveChanged}}});
}

void AnnotateViewModel::SetFileName(const QString& value)
{
    SetProperty(fileName_, value, ObservableObject::Note<AnnotateViewModel>{"FileName", &AnnotateViewModel::FileNameChanged},
                {.Dependents = {{"SuggestedName", &AnnotateViewModel::SuggestedNameChanged}}});
}

void AnnotateViewModel::SetSolved(bool value)
{
    SetProperty(solved_, value, ObservableObject::Note<AnnotateViewModel>{"Solved", &AnnotateViewModel::SolvedChanged},
                {.Dependents = {{"CanSave", &AnnotateViewModel::CanSaveChanged}}});
}

void AnnotateViewModel::SetNote(const QString& text, bool isError)
{
    SetProperty(note_, text, ObservableObject::Note<AnnotateViewModel>{"Note", &AnnotateViewModel::NoteChanged});
    SetProperty(noteIsError_, isError, ObservableObject::Note<AnnotateViewModel>{"NoteIsError", &AnnotateViewModel::NoteIsErrorChanged});
}

void AnnotateViewModel::SetNotesMarkColour(const ColourChoice& value)
{
    SetProperty(notesMarkColour_, value, ObservableObject::Note<AnnotateViewModel>{"NotesMarkColour", &AnnotateViewModel::NotesMarkColourChanged});
}

void AnnotateViewModel::SetNotesTextColour(const ColourChoice& value)
{
    SetProperty(notesTextColour_, value, ObservableObject::Note<AnnotateViewModel>{"NotesTextColour", &AnnotateViewModel::NotesTextColourChanged});
}

// Gives -1 for a colour that is not in colours_.
int AnnotateViewModel::IndexOf(const ColourChoice& colour) const
{
    const auto it = std::find(colours_.begin(), colours_.end(), colour);
    return it == colours_.end() ? -1 : static_cast<int>(it - colours_.begin());
}

void AnnotateViewModel::SetNotesMarkColourIndex(int index)
{
    // An index outside the list, such as the -1 that IndexOf gives, leaves the colour as it is.
    if (index >= 0 && index < static_cast<int>(colours_.size())) SetNotesMarkColour(colours_[static_cast<std::size_t>(index)]);
}

void AnnotateViewModel::SetNotesTextColourIndex(int index)
{
    if (index >= 0 && index < static_cast<int>(colours_.size())) SetNotesTextColour(colours_[static_cast<std::size_t>(index)]);
}

void AnnotateViewModel::SetInsetSideIndex(int value)
{
    // The value is stored as given; InsetStyleNow limits it to 0 to 3 when a style is made.
    SetProperty(insetSideIndex_, value, ObservableObject::Note<AnnotateViewModel>{"InsetSideIndex", &AnnotateViewModel::InsetSideIndexChanged},
                {.Dependents = {{"InsetLinesLabel", &AnnotateViewModel::InsetLinesLabelChanged}}});
}

void AnnotateViewModel::SetInsetLinksIndex(int value)
{
    SetProperty(insetLinksIndex_, value, ObservableObject::Note<AnnotateViewModel>{"InsetLinksIndex", &AnnotateViewModel::InsetLinksIndexChanged},
                {.Dependents = {{"InsetLinesFree", &AnnotateViewModel::InsetLinesFreeChanged}}});
}

QString AnnotateViewModel::InsetLinesLabel() const
{
    // Sides 0 and 1 count the tiles' lines as columns, 2 and 3 as rows.
    return insetSideIndex_ > 1 ? QStringLiteral("Rows") : QStringLiteral("Columns");
}

QString AnnotateViewModel::SuggestedName() const
{
    // Only the last extension goes: "field.stack.fits" becomes "field.stack_annotated.jpg".
    const QString name = std::filesystem::path(fileName_.toStdString()).stem().string().c_str();
    return name + QStringLiteral("_annotated.jpg");
}

QVariantList AnnotateViewModel::ColoursValue() const
{
    QVariantList list;
    for (const ColourChoice& c : colours_) list.append(QVariant::fromValue(c));
    return list;
}

QStringList AnnotateViewModel::ColourNames() const
{
    QStringList names;
    for (const ColourChoice& c : colours_) names << c.Name;
    return names;
}

QStringList AnnotateViewModel::Fonts() const { return orvella::framing::Families(); }

void AnnotateViewModel::SetNotesFontIndex(int index)
{
    // The same list that Fonts returns, so an index here and the one from NotesFontIndex mean the
    // same family.
    const QStringList& fonts = orvella::framing::Families();
    if (index >= 0 && index < fonts.size()) SetNotesFont(fonts[index]);
}

QStringList AnnotateViewModel::InsetLineChoices()
{
    // The position is the value: InsetStyleNow passes InsetLinesIndex on as the number of lines, 0
    // standing for Auto. The order and the clamp there must stay in step.
    return {QStringLiteral("Auto"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")};
}

void AnnotateViewModel::RaiseHasInsetObjects()
{
    // HasInsetObjects is read from the list itself, so this has to follow each Reset of
    // insetObjects_.
    Raise(ObservableObject::Note<AnnotateViewModel>{"HasInsetObjects", &AnnotateViewModel::HasInsetObjectsChanged});
}

// ---- insets, snapshots, composing ----

void AnnotateViewModel::ApplyInsetPreset(const QString& name)
{
    // The indices are positions in the name lists of ObjectInsets, so reordering a list there
    // changes what a preset means. Side, zoom, tile size and the chosen objects stay as the user
    // left them. Several setters may each start a redraw; the generation counter lets only the
    // last one land.
    if (name == QLatin1String("museum")) {
        SetInsetPaperIndex(3);
        SetInsetShapeIndex(0);
        SetInsetFrameLine(true);
        SetInsetLinksIndex(1);
        SetInsetHeadingOn(true);
        SetInsetDetails(true);
    } else if (name == QLatin1String("minimal")) {
        SetInsetPaperIndex(1);
        SetInsetShapeIndex(2);
        SetInsetFrameLine(false);
        SetInsetLinksIndex(2);
        SetInsetHeadingOn(false);
        SetInsetDetails(false);
    } else {
        // Any other name ends here, with the same values these settings have in a new model.
        SetInsetPaperIndex(0);
        SetInsetShapeIndex(1);
        SetInsetFrameLine(true);
        SetInsetLinksIndex(1);
        SetInsetHeadingOn(true);
        SetInsetDetails(true);
    }
    SetInsetsOn(true);
}

void AnnotateViewModel::ChooseAllInsets(bool chosen)
{
    // Mutes the ChosenChanged handler while the rows change, so that a long list costs one
    // composition instead of one per row.
    bulkChange_ = true;
    for (int i = 0; i < insetObjects_->rowCount(); ++i) insetObjects_->SetChosen(i, chosen);
    bulkChange_ = false;
    Redraw();
}

// A null sky empties the list. The rows keep the order of sky->Objects.
void AnnotateViewModel::FillInsetObjects(const orvella::framing::SkyPtr& sky)
{
    std::vector<InsetObjectList::Row> rows;
    if (sky) {
        for (const auto& mark : sky->Objects) {
            // Sensor coordinates, with the far edges excluded. Written as a negated "inside" test
            // so that a NaN position, which fails every comparison, is skipped too.
            if (!(mark.X >= 0 && mark.X < sky->SensorWidth && mark.Y >= 0 && mark.Y < sky->SensorHeight)) continue;
            // Counts the rows kept so far, not the marks seen: the first six objects inside the
            // picture start out chosen, however many were skipped before them.
            const bool chosen = rows.size() < 6;
            rows.push_back({mark, QString::fromStdString(mark.Label), QString::fromStdString(mark.TypeName()), chosen});
        }
    }
    insetObjects_->Reset(std::move(rows));
    RaiseHasInsetObjects();
}

QString AnnotateViewModel::MarkHex() const { return notesMarkColour_.Hex.isEmpty() ? kIvory : notesMarkColour_.Hex; }

QString AnnotateViewModel::TextHex() const { return notesTextColour_.Hex.isEmpty() ? kIvory : notesTextColour_.Hex; }

std::optional<SkyNotes> AnnotateViewModel::NotesNow() const
{
    // Annotate sets sky_ and arcsecPerPixel_ before solved_, so past this check both belong to the
    // current picture.
    if (!solved_ || !sky_) return std::nullopt;
    SkyNotes notes;
    notes.Sky = sky_;
    // The scale of the full-size picture; Redraw converts it for the smaller preview, while saving
    // and copying use it unchanged.
    notes.ArcsecPerPixel = arcsecPerPixel_;
    notes.Objects = NotesObjects_;
    notes.Stars = NotesStars_;
    notes.Constellations = NotesConstellations_;
    notes.Grid = NotesGrid_;
    notes.Compass = NotesCompass_;
    notes.ScaleBar = NotesScaleBar_;
    notes.Density = NotesDensity_;
    notes.Font = NotesFont_;
    notes.TextSize = NotesTextSize_;
    notes.MarkHex = MarkHex();
    notes.TextHex = TextHex();
    notes.ByKind = NotesByKind_;
    notes.SpacedNames = NotesSpaced_;
    return notes;
}

InsetStyle AnnotateViewModel::InsetStyleNow() const
{
    InsetStyle style;
    // Clamped before the casts, since the index setters accept any int and a value outside the
    // enum must not reach the layout.
    style.Side = static_cast<InsetSide>(std::clamp(insetSideIndex_, 0, 3));
    style.Lines = std::clamp(InsetLinesIndex_, 0, 3);
    style.Zoom = InsetZoom_;
    style.TileSize = InsetTileSize_;
    style.Shape = static_cast<InsetShape>(std::clamp(InsetShapeIndex_, 0, 2));
    style.FrameLine = InsetFrameLine_;
    style.Links = static_cast<InsetLinks>(std::clamp(insetLinksIndex_, 0, 2));
    style.Paper = static_cast<InsetPaper>(std::clamp(InsetPaperIndex_, 0, 4));
    style.CommonNames = InsetCommonNames_;
    style.Details = InsetDetails_;
    style.HeadingOn = InsetHeadingOn_;
    style.Heading = InsetHeading_;
    // Font, text size, colours, spacing and colouring by kind are shared with the sky notes, so
    // the close-ups follow those settings.
    style.Font = NotesFont_;
    style.TextSize = NotesTextSize_;
    style.AccentHex = MarkHex();
    style.TextHex = TextHex();
    style.SpacedNames = NotesSpaced_;
    style.ByKind = NotesByKind_;
    return style;
}

InsetRequest AnnotateViewModel::InsetsNow() const
{
    // A default request has On false, which makes Compose leave the close-ups out.
    if (!InsetsOn_ || !solved_ || !sky_) return {};
    std::vector<engine::catalog::DsoMark> marks;
    for (const auto& row : insetObjects_->Rows())
        if (row.Chosen) marks.push_back(row.Mark);
    if (marks.empty()) return {};
    InsetRequest request;
    request.On = true;
    request.Style = InsetStyleNow();
    // The tile order depends on the side, so the style has to be filled in first.
    request.Marks = ObjectInsets::InOrder(std::move(marks), request.Style.Side);
    request.Sky = sky_;
    return request;
}

// Uses nothing but its arguments, which is what allows it to run on the thread pool while the
// model changes.
QImage AnnotateViewModel::Compose(const QImage& picture, const std::optional<SkyNotes>& notes,
                                  const InsetRequest& request)
{
    std::optional<InsetLayout> layout;
    if (request.On && request.Sky && !request.Marks.empty())
        layout = ObjectInsets::Layout(picture.width(), picture.height(), request.Marks, request.Style);
    // Where the picture lies on the canvas. With close-ups the layout decides both this and the
    // canvas size; without them the picture fills the canvas exactly.
    const QRectF place = layout ? layout->Picture : QRectF(0, 0, picture.width(), picture.height());
    QImage canvas(layout ? layout->Width : picture.width(), layout ? layout->Height : picture.height(),
                  QImage::Format_ARGB32_Premultiplied);
    // QImage reports a failed allocation as a null image rather than by throwing. Redraw catches
    // this and keeps the old preview; saving and copying report it as out of memory.
    if (canvas.isNull()) throw std::bad_alloc();
    // Opaque black, so transparent parts of a picture end up black and the result has no
    // transparency.
    canvas.fill(QColor(0, 0, 0));
    {
        // Scoped so that the painter has finished with the canvas before it is returned. Close-ups
        // are drawn after the notes and so lie over them.
        QPainter painter(&canvas);
        painter.drawImage(place.topLeft(), picture);
        if (notes)
            orvella::framing::PictureAnnotations::Draw(painter, *notes, orvella::framing::TypefaceOf(notes->Font, false),
                                                       place);
        if (layout) ObjectInsets::Draw(painter, picture, *layout, *request.Sky, request.Marks, request.Style);
    }
    return canvas;
}

void AnnotateViewModel::Redraw()
{
    if (!preview_) return;
    // Raising the counter marks all earlier compositions as outdated, including those still
    // waiting for a thread.
    const int generation = ++*redrawGeneration_;
    // For example, with a full width of 6000 and a preview width of 2400, a scale of 1.2″ per
    // pixel becomes 1.2 × 2.5 = 3″.
    std::optional<SkyNotes> notes = NotesNow();
    // The scale bar measures the picture as drawn: the preview's pixels are larger than the full picture's.
    if (notes && full_ && preview_->width() > 0) notes->ArcsecPerPixel *= static_cast<double>(full_->width()) / preview_->width();
    InsetRequest request = InsetsNow();
    BitmapPtr preview = preview_;
    // The task holds the counter, not the model: it may outlive a model closed meanwhile.
    auto task = BackgroundTasks::Run([current = redrawGeneration_, generation, preview, notes = std::move(notes),
                                      request = std::move(request)]() {
        // A composition that fails leaves the previous preview on screen.
        try {
            // Saves the work when a newer redraw began while this one was queued. A null image
            // means "nothing to show".
            if (generation != current->load()) return QImage();
            QImage composed = Compose(*preview, notes, request);
            // Applied to the preview alone: SaveAsync and CopyAsync call Compose directly, so
            // their pictures keep the true colours.
            if (NightVision::Enabled()) {
                std::vector<uint8_t> bytes(composed.constBits(), composed.constBits() + composed.sizeInBytes());
                std::vector<uint8_t> storage;
                const auto& mapped = NightVision::MapBgra(bytes, storage);
                std::copy(mapped.begin(), mapped.end(), composed.bits());
            }
            return composed;
        } catch (...) {
            return QImage();
        }
    });
    ThenOnUi(task, this, [this, generation](QImage composed) {
        // Checked again on the UI thread, because a newer redraw may have started while this one
        // was composing.
        if (composed.isNull() || generation != redrawGeneration_->load()) return;
        SetPicture(composed);
    });
}

void AnnotateViewModel::Clear()
{
    // Both counters move on first, so any load or composition still running finds its number out
    // of date when it comes back.
    ++loadGeneration_;
    ++*redrawGeneration_;
    // Compositions still running hold their own references to these pictures.
    full_.reset();
    preview_.reset();
    sky_.reset();
    insetObjects_->Reset({});
    RaiseHasInsetObjects();
    SetPicture(QImage());
    SetHasPicture(false);
    SetSolved(false);
    SetFileName(QString());
    SetNote(QString(), false);
    // A load in flight no longer owns Busy: its results are dropped, so nobody else would clear it.
    SetBusy(false);
}

} // namespace halvora::app::annotate
