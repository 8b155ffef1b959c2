#pragma once
// The crop box on the edit canvas as pure functions: which handle lies under the pointer, which
// cursor shows it, and how one drag step changes the box or its angle. The box is in picture
// pixels before rotation; it turns about its own centre, angles positive clockwise on screen.
#include <QPointF>
#include <QRectF>
#include <Qt>

namespace halvora::app {

enum class CropHandle { None, Move, TopLeft, Top, TopRight, Right, BottomRight, Bottom, BottomLeft, Left, Rotate };

struct CropGeometry {
    QRectF Box;          // picture pixels
    double Rotation = 0; // degrees
    double Scale = 1;
    QPointF Offset;      // screen position of the picture's origin
};

struct CropDragStart {
    CropHandle Handle = CropHandle::None;
    QPointF Pointer;     // screen
    QRectF Box;
    double Rotation = 0;
};

struct CropDragInput {
    int ImageWidth = 0;
    int ImageHeight = 0;
    double Scale = 1;
    QPointF Offset;
    double Rotation = 0;        // the box's present angle
    double AspectRatio = 0;     // width / height; 0 or less is free
    bool Centred = false;
    bool Shift = false;
    bool Alt = false;
};

struct CropDragResult {
    bool BoxChanged = false;
    QRectF Box;
    bool RotationChanged = false;
    double Rotation = 0;
};

class CropBox {
public:
    static constexpr double kKnobDistance = 26;
    static constexpr double kMinimumSide = 32;

    static QRectF ScreenRect(const CropGeometry& g);
    // Turn a point by +rotation (from the box's own axes to the screen) or −rotation.
    static QPointF FromLocal(const CropGeometry& g, QPointF point);
    static QPointF ToLocal(const CropGeometry& g, QPointF point);
    static CropHandle HitTest(const CropGeometry& g, QPointF point);
    static Qt::CursorShape CursorFor(CropHandle handle, double rotation);
    // Into (−180, 180].
    static double NormalizeAngle(double degrees);
    static CropDragResult Drag(const CropDragStart& start, const CropDragInput& input, QPointF pointer);
    // "+12.3°", "-4.0°", "0.0°".
    static QString AngleText(double degrees);
};

}  // namespace halvora::app
