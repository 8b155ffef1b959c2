#pragma once
// The model behind the annotate page: opens any picture or stack, finds its place on the sky from
// its header or with the star database, names what is in it (sky notes and object close-ups),
// previews every change live and saves or copies the annotated picture at full size.
//
// Reading, solving, composing and writing run on the thread pool on immutable snapshots: the
// pictures are shared and never changed once made, so closing the picture or loading another while
// a composition still reads the old one is safe. A generation counter keeps an older, slower
// composition or load from landing after a newer one.
#include "annotate/ColourChoice.h"
#include "annotate/InsetObjectList.h"
#include "annotate/ObjectInsets.h"
#include "framing/SkyNotes.h"
#include "shell/DefaultValues.h"
#include "shell/DesktopServices.h"
#include "shell/ObservableObject.h"
#include "solve/PlateSolution.h"
#include "solve/PlateSolver.h"
#include "engine/stacking/StretchedImage.h"

#include <QFuture>
#include <QImage>
#include <QStringList>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWindow;

// (type, name, initial value): settings whose change redraws the preview.
#define ORVELLA_ANNOTATE_SETTINGS(X)                               \
    X(bool, NotesObjects, true)                                    \
    X(bool, NotesStars, true)                                      \
    X(bool, NotesConstellations, false)                            \
    X(bool, NotesGrid, false)                                      \
    X(bool, NotesCompass, true)                                    \
    X(bool, NotesScaleBar, true)                                   \
    X(double, NotesDensity, 0.7)                                   \
    X(QString, NotesFont, QString())                               \
    X(double, NotesTextSize, 1.0)                                  \
    X(bool, NotesByKind, false)                                    \
    X(bool, NotesSpaced, true)                                     \
    X(bool, InsetsOn, false)                                       \
    X(int, InsetLinesIndex, 0)                                     \
    X(double, InsetZoom, 1.6)                                      \
    X(double, InsetTileSize, 1.0)                                  \
    X(int, InsetShapeIndex, 1)                                     \
    X(bool, InsetFrameLine, true)                                  \
    X(int, InsetPaperIndex, 0)                                     \
    X(bool, InsetCommonNames, true)                                \
    X(bool, InsetDetails, true)                                    \
    X(bool, InsetHeadingOn, true)                                  \
    X(QString, InsetHeading, QStringLiteral("In this field"))

#define ORVELLA_ANNOTATE_DECLARE(type, name, init)                                                   \
    Q_PROPERTY(type name READ name WRITE Set##name NOTIFY name##Changed)                             \
public:                                                                                              \
    type name() const { return name##_; }                                                            \
    void Set##name(const type& value) { SetProperty(name##_, value, ObservableObject::Note<AnnotateViewModel>{#name, &AnnotateViewModel::name##Changed}); } \
    Q_SIGNAL void name##Changed();                                                                   \
                                                                                                     \
private:                                                                                             \
    type name##_ = init;

namespace halvora::app::annotate {

// Whether and how close-ups are drawn: the style, the chosen marks in tile order and their sky.
struct InsetRequest
{
    bool On = false;
    InsetStyle Style;
    std::vector<engine::catalog::DsoMark> Marks;
    orvella::framing::SkyPtr Sky;
};

// What Read gives: the picture to show, the planes to solve from, the header's solution.
struct ReadPicture
{
    QImage Bitmap; // RGBA, 8 bits, unpremultiplied
    std::vector<std::vector<float>> Planes;
    std::optional<engine::solve::PlateSolution> Solution;
    int Width = 0;
    int Height = 0;
};

class AnnotateViewModel : public ObservableObject, public IDefaultValues
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(halvora::app::IDefaultValues)

    // The annotated preview, a QImage (QML knows no QImage type).
    Q_PROPERTY(QVariant Picture READ PictureValue NOTIFY PictureChanged)
    Q_PROPERTY(bool HasPicture READ HasPicture NOTIFY HasPictureChanged)
    Q_PROPERTY(bool Busy READ Busy NOTIFY BusyChanged)
    Q_PROPERTY(QString FileName READ FileName NOTIFY FileNameChanged)
    Q_PROPERTY(QString Note READ Note NOTIFY NoteChanged)
    Q_PROPERTY(bool NoteIsError READ NoteIsError NOTIFY NoteIsErrorChanged)
    Q_PROPERTY(bool Solved READ Solved NOTIFY SolvedChanged)
    Q_PROPERTY(bool ShowLanding READ ShowLanding NOTIFY ShowLandingChanged)
    Q_PROPERTY(bool Idle READ Idle NOTIFY IdleChanged)
    Q_PROPERTY(bool CanSave READ CanSave NOTIFY CanSaveChanged)
    Q_PROPERTY(QString SuggestedName READ SuggestedName NOTIFY SuggestedNameChanged)
    Q_PROPERTY(halvora::app::annotate::ColourChoice NotesMarkColour READ NotesMarkColour WRITE SetNotesMarkColour NOTIFY NotesMarkColourChanged)
    Q_PROPERTY(halvora::app::annotate::ColourChoice NotesTextColour READ NotesTextColour WRITE SetNotesTextColour NOTIFY NotesTextColourChanged)
    // The pickers' positions in Colours of the two colours.
    Q_PROPERTY(int NotesMarkColourIndex READ NotesMarkColourIndex WRITE SetNotesMarkColourIndex NOTIFY NotesMarkColourChanged)
    Q_PROPERTY(int NotesTextColourIndex READ NotesTextColourIndex WRITE SetNotesTextColourIndex NOTIFY NotesTextColourChanged)
    Q_PROPERTY(int InsetSideIndex READ InsetSideIndex WRITE SetInsetSideIndex NOTIFY InsetSideIndexChanged)
    Q_PROPERTY(int InsetLinksIndex READ InsetLinksIndex WRITE SetInsetLinksIndex NOTIFY InsetLinksIndexChanged)
    Q_PROPERTY(QString InsetLinesLabel READ InsetLinesLabel NOTIFY InsetLinesLabelChanged)
    Q_PROPERTY(bool InsetLinesFree READ InsetLinesFree NOTIFY InsetLinesFreeChanged)
    Q_PROPERTY(QVariantList Colours READ ColoursValue CONSTANT)
    Q_PROPERTY(QStringList ColourNames READ ColourNames CONSTANT)
    Q_PROPERTY(QStringList Fonts READ Fonts CONSTANT)
    // The font picker's position of NotesFont in Fonts.
    Q_PROPERTY(int NotesFontIndex READ NotesFontIndex WRITE SetNotesFontIndex NOTIFY NotesFontChanged)
    Q_PROPERTY(halvora::app::annotate::InsetObjectList* InsetObjects READ InsetObjects CONSTANT)
    Q_PROPERTY(bool HasInsetObjects READ HasInsetObjects NOTIFY HasInsetObjectsChanged)
    Q_PROPERTY(QStringList InsetSides READ InsetSides CONSTANT)
    Q_PROPERTY(QStringList InsetShapes READ InsetShapes CONSTANT)
    Q_PROPERTY(QStringList InsetLinkNames READ InsetLinkNames CONSTANT)
    Q_PROPERTY(QStringList InsetPapers READ InsetPapers CONSTANT)
    Q_PROPERTY(QStringList InsetLineChoices READ InsetLineChoices CONSTANT)

    ORVELLA_ANNOTATE_SETTINGS(ORVELLA_ANNOTATE_DECLARE)

public:
    using BitmapPtr = std::shared_ptr<const QImage>;
    // Fills the report (why no solution was found) when it finds none.
    using SolveFunction = std::function<std::optional<engine::solve::PlateSolution>(
        const std::vector<std::vector<float>>& planes, int width, int height, engine::solve::SolveReport* report)>;
    using Copier = std::function<QFuture<ClipboardPictures::CopyResult>(engine::stacking::StretchedImage)>;

    explicit AnnotateViewModel(QObject* parent = nullptr);
    ~AnnotateViewModel() override;

    // The plate solver and whether its star database is open; the shared solver unless replaced.
    void SetSolver(std::function<bool()> available, SolveFunction solve);

    std::optional<double> DefaultOf(const QString& name) const override;

    const QImage& Picture() const { return picture_; }
    QVariant PictureValue() const { return QVariant::fromValue(picture_); }
    int NotesFontIndex() const { return static_cast<int>(Fonts().indexOf(NotesFont_)); }
    void SetNotesFontIndex(int index);
    bool HasPicture() const { return hasPicture_; }
    bool Busy() const { return busy_; }
    QString FileName() const { return fileName_; }
    QString Note() const { return note_; }
    bool NoteIsError() const { return noteIsError_; }
    bool Solved() const { return solved_; }
    bool ShowLanding() const { return !hasPicture_; }
    bool Idle() const { return !busy_; }
    bool CanSave() const { return hasPicture_ && solved_ && !busy_; }
    QString SuggestedName() const;
    ColourChoice NotesMarkColour() const { return notesMarkColour_; }
    void SetNotesMarkColour(const ColourChoice& value);
    ColourChoice NotesTextColour() const { return notesTextColour_; }
    void SetNotesTextColour(const ColourChoice& value);
    int NotesMarkColourIndex() const { return IndexOf(notesMarkColour_); }
    void SetNotesMarkColourIndex(int index);
    int NotesTextColourIndex() const { return IndexOf(notesTextColour_); }
    void SetNotesTextColourIndex(int index);
    int InsetSideIndex() const { return insetSideIndex_; }
    void SetInsetSideIndex(int value);
    int InsetLinksIndex() const { return insetLinksIndex_; }
    void SetInsetLinksIndex(int value);
    QString InsetLinesLabel() const;
    bool InsetLinesFree() const { return insetLinksIndex_ != 2; }
    const std::vector<ColourChoice>& Colours() const { return colours_; }
    QVariantList ColoursValue() const;
    QStringList ColourNames() const;
    QStringList Fonts() const;
    InsetObjectList* InsetObjects() const { return insetObjects_; }
    bool HasInsetObjects() const { return !insetObjects_->IsEmpty(); }
    static QStringList InsetSides() { return ObjectInsets::SideNames(); }
    static QStringList InsetShapes() { return ObjectInsets::ShapeNames(); }
    static QStringList InsetLinkNames() { return ObjectInsets::LinkNames(); }
    static QStringList InsetPapers() { return ObjectInsets::PaperNames(); }
    static QStringList InsetLineChoices();

    Q_INVOKABLE void ApplyInsetPreset(const QString& name);
    Q_INVOKABLE void ChooseAllInsets(bool chosen);
    void FillInsetObjects(const orvella::framing::SkyPtr& sky);
    std::optional<orvella::framing::SkyNotes> NotesNow() const;
    InsetStyle InsetStyleNow() const;
    InsetRequest InsetsNow() const;
    // The picture with its notes and close-ups on a new opaque canvas (premultiplied ARGB32).
    static QImage Compose(const QImage& picture, const std::optional<orvella::framing::SkyNotes>& notes,
                          const InsetRequest& request);
    // Recomposes the preview on the thread pool; only the newest composition reaches Picture.
    void Redraw();
    // Forgets the picture; loads and redraws in flight are dropped.
    Q_INVOKABLE void Clear();
    void SetNote(const QString& text, bool isError);

    // Each completes when the operation has ended; failures the status line does not take pass on
    // through the future.
    QFuture<void> LoadAsync(const QString& path);
    QFuture<void> SaveAsync(const QString& path);
    QFuture<void> CopyAsync(Copier copier);
    // The page's entry points: a path or file URL, and the window whose clipboard takes the copy.
    Q_INVOKABLE void Load(const QVariant& pathOrUrl);
    Q_INVOKABLE void Save(const QVariant& pathOrUrl);
    Q_INVOKABLE void Copy(QWindow* window);

    static ReadPicture Read(const std::filesystem::path& path);
    static QImage ToBitmap(const engine::stacking::StretchedImage& picture);
    static QImage Shrunk(const QImage& bitmap);
    static engine::stacking::StretchedImage ToStretched(const QImage& composed);
    static QString Ra(double degrees);
    static QString Dec(double degrees);
    static QString Fov(double degrees);

    // How many compositions Redraw has started; tests count redraws with it.
    int RedrawCount() const { return redrawGeneration_->load(); }

signals:
    void PictureChanged();
    void HasPictureChanged();
    void BusyChanged();
    void FileNameChanged();
    void NoteChanged();
    void NoteIsErrorChanged();
    void SolvedChanged();
    void ShowLandingChanged();
    void IdleChanged();
    void CanSaveChanged();
    void SuggestedNameChanged();
    void NotesMarkColourChanged();
    void NotesTextColourChanged();
    void InsetSideIndexChanged();
    void InsetLinksIndexChanged();
    void InsetLinesLabelChanged();
    void InsetLinesFreeChanged();
    void HasInsetObjectsChanged();

private:
    void SetPicture(const QImage& picture);
    void SetHasPicture(bool value);
    void SetBusy(bool value);
    void SetFileName(const QString& value);
    void SetSolved(bool value);
    void RaiseHasInsetObjects();
    void OnOwnPropertyChanged(const QString& name);
    int IndexOf(const ColourChoice& colour) const;
    // The chosen colours' hex codes, ivory for a choice without one.
    QString MarkHex() const;
    QString TextHex() const;
    struct LoadState;
    void Solve(const std::shared_ptr<LoadState>& load, ReadPicture read);
    void Annotate(const std::shared_ptr<LoadState>& load, engine::solve::PlateSolution solution);
    void EndLoad(const std::shared_ptr<LoadState>& load, std::exception_ptr failure = {});

    QImage picture_;
    bool hasPicture_ = false;
    bool busy_ = false;
    QString fileName_;
    QString note_;
    bool noteIsError_ = false;
    bool solved_ = false;
    ColourChoice notesMarkColour_;
    ColourChoice notesTextColour_;
    int insetSideIndex_ = 0;
    int insetLinksIndex_ = 1;
    std::vector<ColourChoice> colours_;
    InsetObjectList* insetObjects_;
    bool bulkChange_ = false;

    BitmapPtr full_;
    BitmapPtr preview_;
    orvella::framing::SkyPtr sky_;
    double arcsecPerPixel_ = 0;
    int loadGeneration_ = 0;
    std::shared_ptr<std::atomic<int>> redrawGeneration_ = std::make_shared<std::atomic<int>>(0);
    std::function<bool()> solverAvailable_;
    SolveFunction solve_;
};

} // namespace halvora::app::annotate
