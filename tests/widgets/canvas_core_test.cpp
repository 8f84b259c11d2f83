// Canvas core: options, coordinates, undo history, loading, wheel and painting.
#include "canvas_driver.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <functional>

#include <stdexcept>

namespace markora {
namespace {

using test::CanvasDriver;
using test::CanvasSetup;
using test::inProgress;
using test::previewLine;
using test::state;

// Builds the closed test shape the cases below share: label "a", no group, points in the order
// given. It closes whatever the number of points, so a single point is enough where a test only
// needs states that differ.
ShapePtr polygon(std::initializer_list<QPointF> points, const QString& type = "polygon")
{
    auto shape = std::make_shared<Shape>(QStringLiteral("a"), std::nullopt, type);
    for (const QPointF& p : points)
        shape->addPoint(p);
    shape->close();
    return shape;
}

// Turns a throw into a comparable string: the message of a std::invalid_argument, or "" when f
// returns normally. Any other exception type passes through and fails the test that called it.
std::string errorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const std::invalid_argument& e) {
        return e.what();
    }
    return "";
}

// ---- Options and modes ----

TEST(CanvasOptions, DoubleClickAcceptsCloseAndNullOnly)
{
    // The null case is a JSON null, not a missing option. Refused values appear in the message
    // without JSON quotes, so the string gives "open" bare and the number gives 5.
    const struct
    {
        Json value;
        std::string error;
    } cases[] = {
        {"close", ""},
        {nullptr, ""},
        {"open", "Unexpected value for double_click event: open"},
        {5, "Unexpected value for double_click event: 5"},
    };
    for (const auto& c : cases) {
        Canvas::Options options;
        options.double_click = c.value;
        // The canvas is constructed inside the lambda because the check sits in the constructor;
        // built outside, its exception would escape errorOf.
        EXPECT_EQ(errorOf([&] { Canvas canvas(options); }), c.error) << c.value.dump();
    }
}

TEST(CanvasOptions, FromConfigReadsTheFourKeysAndWidgetSetUp)
{
    // epsilon is read from the top level of the configuration, the other three keys from its
    // "canvas" object. A null double_click is a real setting, which turns closing by double click
    // off.
    const Json config = Json::parse(R"({"epsilon": 4.5, "canvas": {"double_click": null,
        "num_backups": 3, "crosshair": {"polygon": true, "rectangle": false}}})");
    Canvas canvas(Canvas::Options::fromConfig(config));
    EXPECT_EQ(state(canvas).epsilon, 4.5);
    EXPECT_FALSE(state(canvas).doubleClickCloses);
    EXPECT_EQ(state(canvas).num_backups, 3);
    EXPECT_TRUE(state(canvas).crosshair["polygon"]);
    EXPECT_FALSE(state(canvas).crosshair["rectangle"]);
    EXPECT_FALSE(state(canvas).crosshair["circle"]); // missing entry: no crosshair
    EXPECT_TRUE(canvas.hasMouseTracking());
    EXPECT_EQ(canvas.focusPolicy(), Qt::WheelFocus);
    EXPECT_EQ(state(canvas).mode, Canvas::EDIT);

    // Built without options, so these are the values a configuration overrides. Here double click
    // closes, whereas the null above turned it off.
    Canvas defaults;
    EXPECT_EQ(state(defaults).epsilon, 10.0);
    EXPECT_TRUE(state(defaults).doubleClickCloses);
    EXPECT_TRUE(state(defaults).crosshair["rectangle"]);
    EXPECT_EQ(defaults.createMode(), "polygon");
    EXPECT_FALSE(defaults.fillDrawing());
}

// A refused mode must throw before anything is assigned. "circle" is set first because it differs
// from the default "polygon", so a fall back to the default would show up as well.
TEST(CanvasModes, UnsupportedCreateModeKeepsTheOldOne)
{
    Canvas canvas;
    canvas.setCreateMode("circle");
    EXPECT_EQ(errorOf([&] { canvas.setCreateMode("hexagon"); }), "Unsupported createMode: hexagon");
    EXPECT_EQ(canvas.createMode(), "circle");
    EXPECT_EQ(canvas.property("createMode").toString(), "circle");
}

TEST(CanvasModes, EnteringCreateModeDropsSelectionAndHighlight)
{
    CanvasSetup setup;
    Canvas& canvas = setup.canvas;
    const ShapePtr shape = polygon({{10, 10}, {30, 10}, {30, 30}});
    canvas.loadShapes({shape});
    canvas.selectShapes({shape});
    // The hover state is written directly, without a mouse event, so the test controls exactly
    // what the mode switch has to clear.
    state(canvas).hover.shape = shape;
    state(canvas).hover.vertex = 1;
    QSignalSpy selection(&canvas, &Canvas::selectionChanged);
    canvas.setEditing(false);
    EXPECT_TRUE(canvas.drawing());
    EXPECT_EQ(selection.count(), 1);
    EXPECT_TRUE(canvas.selectedShapes().isEmpty());
    EXPECT_FALSE(state(canvas).hover.shape);
    // The highlight moves to the prev fields instead of being lost: shape is emptied, while
    // prevShape and prevVertex still name what was highlighted.
    EXPECT_EQ(state(canvas).hover.prevShape, shape);
    EXPECT_EQ(state(canvas).hover.prevVertex, 1);
    canvas.setEditing();
    EXPECT_TRUE(canvas.editing());
}

// ---- Coordinates ----

TEST(CanvasCoordinates, OffsetToCenterAndTransform)
{
    // The offset is in image pixels, so it is divided by the scale. At 0.5 the 640 x 480 image
    // covers 320 x 240 of the 800 x 600 widget, giving (800 - 320) / 2 / 0.5 = 480 and (600 - 240)
    // / 2 / 0.5 = 360. A widget point maps to point / scale - offset: 480 / 0.5 - 480 = 480.
    const struct
    {
        double scale;
        QPointF offset;
        QPointF widget, image;
    } cases[] = {
        {1.0, {80, 60}, {80, 60}, {0, 0}},
        {1.0, {80, 60}, {100.5, 70}, {20.5, 10}},
        {1.25, {0, 0}, {100, 50}, {80, 40}}, // exactly 800 x 600: not strictly smaller
        {0.5, {480, 360}, {480, 360}, {480, 360}},
    };
    for (const auto& c : cases) {
        Canvas canvas;
        QPixmap pixmap(640, 480);
        pixmap.fill();
        canvas.loadPixmap(pixmap);
        canvas.resize(800, 600);
        canvas.setScale(c.scale);
        EXPECT_EQ(canvas.offsetToCenter(), c.offset) << c.scale;
        EXPECT_EQ(canvas.transformPos(c.widget), c.image) << c.scale;
    }
}

TEST(CanvasCoordinates, OutOfPixmapBoundsAreInclusive)
{
    // For a 100 x 50 image the last coordinates inside are 99 and 49, so 99.5 is already out. NaN
    // compares false with everything, so the bounds test has to count a point as inside only when
    // its comparisons succeed.
    CanvasSetup setup(100, 50);
    const struct
    {
        QPointF p;
        bool out;
    } cases[] = {{{99, 49}, false}, {{0, 0}, false}, {{99.5, 10}, true}, {{-0.01, 10}, true}, {{10, 50}, true},
        {{qQNaN(), 1}, true}};
    for (const auto& c : cases)
        EXPECT_EQ(setup.canvas.outOfPixmap(c.p), c.out) << c.p.x() << "," << c.p.y();

    // With no image there is no inside, so even the origin is out. The same holds once resetState
    // has dropped the image, although (1, 1) was inside before.
    Canvas empty;
    EXPECT_TRUE(empty.outOfPixmap({0, 0}));
    setup.canvas.resetState();
    EXPECT_TRUE(setup.canvas.outOfPixmap({1, 1}));
}

TEST(CanvasCoordinates, SizeHintFollowsScale)
{
    // The odd sizes make the scaled ones fractional: 101 * 1.5 = 151.5 and 51 * 1.5 = 76.5. The
    // expected 152 x 77 rules out truncation, which would give 151 x 76. Without an image the hint
    // falls back to that of QWidget.
    CanvasSetup setup(101, 51, 1.5);
    EXPECT_EQ(setup.canvas.minimumSizeHint(), QSize(152, 77));
    EXPECT_EQ(setup.canvas.sizeHint(), QSize(152, 77));
    setup.canvas.resetState();
    EXPECT_EQ(setup.canvas.sizeHint(), setup.canvas.QWidget::minimumSizeHint());
}

// ---- Undo history ----

TEST(CanvasHistory, BoundKeepsNumBackupsPlusTwo)
{
    // The number kept is the smaller of stores and num_backups + 2. With 10 backups, 15 stores
    // leave 12 states and 11 stores leave all 11; with 0 backups, 5 stores still leave 2, the
    // least that allows an undo.
    const struct
    {
        int num_backups, stores, expected;
    } cases[] = {{10, 15, 12}, {10, 11, 11}, {10, 12, 12}, {0, 5, 2}, {0, 1, 1}, {3, 4, 4}};
    for (const auto& c : cases) {
        Canvas::Options options;
        options.num_backups = c.num_backups;
        Canvas canvas(options);
        for (int i = 0; i < c.stores; ++i) {
            // The list is assigned directly because loadShapes would store a snapshot of its own
            // and upset the count. The point moves with i, so successive states differ.
            state(canvas).shapes = {polygon({{double(i), 0}})};
            canvas.storeShapes();
        }
        ASSERT_EQ(test::storedStates(canvas), c.expected) << c.num_backups << "/" << c.stores;
        // Newest last, mirroring the live shapes.
        EXPECT_EQ(state(canvas).snapshot.first()->points, canvas.shapes().first()->points);
        // Equal points but a different object: if the snapshot held the live shape itself, a later
        // edit would change the recorded state too.
        EXPECT_NE(state(canvas).snapshot.first(), canvas.shapes().first());
    }
}

// The newest snapshot mirrors the present state, so an undo needs an older one beneath it. With a
// single snapshot restoreShape must change nothing, not even replace the live shape by a copy.
TEST(CanvasHistory, RestoreNeedsTwoSnapshotsAndUsesTheStoredCopies)
{
    CanvasSetup setup;
    Canvas& canvas = setup.canvas;
    const ShapePtr first = polygon({{1, 1}, {5, 1}, {5, 5}});
    canvas.loadShapes({first});
    EXPECT_FALSE(canvas.isShapeRestorable());
    canvas.restoreShape();
    EXPECT_EQ(canvas.shapes(), ShapeList {first});
    EXPECT_EQ(test::storedStates(canvas), 1);

    // Kept so that the restored shape can be told apart from the recorded one later. The move
    // below edits the live shape in place, and only storeShapes turns it into a step that can be
    // undone.
    const ShapePtr stored = state(canvas).snapshot.first();
    canvas.selectShapes({first});
    first->moveBy({10, 10});
    canvas.storeShapes();
    ASSERT_TRUE(canvas.property("isShapeRestorable").toBool());
    canvas.restoreShape();
    EXPECT_EQ(test::storedStates(canvas), 1);
    EXPECT_TRUE(canvas.isShapeRedoable());
    ASSERT_EQ(canvas.shapes().size(), 1);
    // A copy of the stored state: neither the edited shape nor the stored copy, which an edit
    // of the live shape would reach.
    EXPECT_NE(canvas.shapes().first(), first);
    EXPECT_NE(canvas.shapes().first(), stored);
    EXPECT_EQ(canvas.shapes().first()->points.first(), QPointF(1, 1));
    // The shape was selected while it was moved and stored, yet selection is not brought back by
    // undo: both the flag and the canvas's list must be empty.
    EXPECT_FALSE(canvas.shapes().first()->selected);
    EXPECT_TRUE(canvas.selectedShapes().isEmpty());
}

/// Every instance field of a shape, as text: two shapes with the same description are equal.
std::string describe(const Shape& shape)
{
    std::string text = shape.label.value_or(QStringLiteral("<none>")).toStdString() + "|"
        + (shape.group_id ? std::to_string(*shape.group_id) : "-") + "|" + shape.shape_type().toStdString() + "|"
        + shape.flags.dump() + "|" + shape.other_data.dump() + "|" + std::to_string(shape.fill)
        + std::to_string(shape.selected) + std::to_string(shape.isClosed()) + "|";
    for (const QPointF& p : shape.points)
        text += std::to_string(p.x()) + "," + std::to_string(p.y()) + ";";
    for (const auto& color : {shape.line_color, shape.fill_color, shape.select_line_color, shape.select_fill_color,
             shape.vertex_fill_color, shape.hvertex_fill_color})
        text += color ? color->name(QColor::HexArgb).toStdString() : "-";
    for (const auto& [mode, setting] : shape.highlightSettings())
        text += "|" + std::to_string(mode) + ":" + std::to_string(setting.first) + "/" + std::to_string(setting.second);
    return text;
}

TEST(CanvasHistory, UndoAfterASnapshotOfFiftyThousandShapesRestoresThemExactly)
{
    CanvasSetup setup(4000, 3000);
    Canvas& canvas = setup.canvas;
    ShapeList shapes;
    std::vector<std::string> expected;
    // The differing moduli mix set and unset fields across the shapes. For i = 35: label l35,
    // flags {"f": false}, no group as 35 % 5 is 0, four points from (35, 0) to (35.75, 3),
    // other_data set as 35 % 7 is 0, no fill colour, filled and closed as 35 is odd.
    for (int i = 0; i < 50000; ++i) {
        auto shape = std::make_shared<Shape>(QStringLiteral("l%1").arg(i % 37), std::nullopt,
            Shape::SHAPE_TYPES[i % Shape::SHAPE_TYPES.size()], i % 3 ? Json {{"f", i % 2 == 0}} : Json(nullptr),
            i % 5 ? std::optional<int>(i) : std::nullopt);
        for (int k = 0; k < 1 + i % 4; ++k)
            shape->points.append(QPointF(i % 4000 + k * 0.25, (i / 4000) * 7 + k));
        // 9007199254740993 is 2^53 + 1, which a double cannot hold. A snapshot that passed numbers
        // through double would bring back a neighbouring value and fail the comparison.
        if (i % 7 == 0)
            shape->other_data = Json {{"note", i}, {"big", 9007199254740993ULL}};
        if (i % 11 == 0)
            shape->fill_color = QColor(i % 256, 3, 4, 50);
        shape->fill = i % 2;
        if (i % 2)
            shape->close();
        shapes.append(shape);
        // Described before loading, so the expectation depends on nothing the canvas does to the
        // shapes afterwards.
        expected.push_back(describe(*shape));
    }
    canvas.loadShapes(shapes); // stores the first snapshot

    // Change every shape in every field a snapshot holds, drop some, then store and undo.
    for (const ShapePtr& shape : canvas.shapes()) {
        shape->label = QStringLiteral("changed");
        shape->group_id = 1;
        shape->moveBy({1, 1});
        shape->points.append(QPointF(2, 2));
        shape->flags = Json {{"g", true}};
        shape->other_data["added"] = 1;
        shape->line_color = Qt::red;
        shape->fill = !shape->fill;
        shape->setOpen();
        // Only the first half of the setting is changed; the second is read back and kept, since
        // the setter takes the pair as a whole.
        shape->setHighlightSetting(Shape::NEAR_VERTEX, {9, shape->highlightSettings().at(Shape::NEAR_VERTEX).second});
    }
    // The edits above bypass the canvas, so nothing is recorded until this call. Its snapshot
    // takes in those edits and the removal together, and one undo must reverse both.
    canvas.deleteShape(canvas.shapes().last()); // stores the second snapshot
    ASSERT_TRUE(canvas.isShapeRestorable());
    canvas.restoreShape();

    ASSERT_EQ(canvas.shapes().size(), 50000);
    for (int i = 0; i < 50000; ++i) {
        ASSERT_EQ(describe(*canvas.shapes()[i]), expected[i]) << i;
        ASSERT_NE(canvas.shapes()[i], shapes[i]) << i; // the stored copies, not the changed shapes
    }
}

// A range is half open: shapes [first, beforeEnd) of the old list became [first, afterEnd) of the
// new one. So {2, 2, 3} inserts one shape at position 2, {2, 3, 2} removes it, and {0, 1, 1}
// replaces the first shape by its edited state.
TEST(CanvasHistory, EachEditIsOneCommandThatSaysWhatChanged)
{
    CanvasSetup setup;
    Canvas& canvas = setup.canvas;
    CanvasDriver driver(canvas);
    const ShapePtr a = polygon({{5, 5}, {45, 5}, {45, 45}, {5, 45}});
    const ShapePtr b = polygon({{55, 55}, {95, 55}, {95, 95}, {55, 95}});
    canvas.loadShapes({a, b}); // the state undo returns to at last
    // The steps run in order on one canvas, and each needs the state the previous one left. The
    // drag leaves the first shape selected for the duplicate, and the duplicate leaves its copy
    // selected, so the delete removes that copy at position 2.
    const struct
    {
        const char* name;
        std::function<void()> act;
        ShapeChange change;
        SnapshotChange range;
        int shapes;
    } steps[] = {
        {"drag",
            [&] {
                driver.drag({25, 25}, {28, 27});
            },
            ShapeChange::EditPoints, {0, 1, 1}, 2},
        // The source hands its selection over to the copy, which is no change of it.
        {"duplicate", [&] { canvas.duplicateSelectedShapes(); }, ShapeChange::Duplicate, {2, 2, 3}, 3},
        {"delete", [&] { canvas.deleteSelected(); }, ShapeChange::Delete, {2, 3, 2}, 2},
        {"paste",
            [&] {
                // Passing false appends to the shapes present. The next step passes the same
                // objects in a new order without it, which replaces the list and counts as a
                // reorder; all three positions hold another shape, hence the range {0, 3, 3}.
                canvas.loadShapes({polygon({{60, 5}, {90, 5}, {90, 30}})}, false);
            },
            ShapeChange::Paste, {2, 2, 3}, 3},
        {"reorder",
            [&] {
                canvas.loadShapes({canvas.shapes()[2], canvas.shapes()[0], canvas.shapes()[1]});
            },
            ShapeChange::Reorder, {0, 3, 3}, 3},
        {"draw",
            [&] {
                canvas.setEditing(false);
                canvas.setCreateMode(QStringLiteral("rectangle"));
                driver.moveClick({10, 60});
                driver.moveClick({30, 90});
            },
            ShapeChange::Add, {3, 3, 4}, 4},
    };
    for (const auto& step : steps) {
        step.act();
        ASSERT_EQ(canvas.shapes().size(), step.shapes) << step.name;
        // The index of a QUndoStack is where the next command would go, so the command just pushed
        // is at index - 1. The cast yields null for a command of another class, which the
        // assertion below catches.
        const auto* command
            = dynamic_cast<const ShapesCommand*>(canvas.undoStack()->command(canvas.undoStack()->index() - 1));
        ASSERT_TRUE(command) << step.name;
        EXPECT_EQ(command->change(), step.change) << step.name;
        EXPECT_EQ(command->range().first, step.range.first) << step.name;
        EXPECT_EQ(command->range().beforeEnd, step.range.beforeEnd) << step.name;
        EXPECT_EQ(command->range().afterEnd, step.range.afterEnd) << step.name;
    }
    // Six steps, six commands: the initial load is the base state and not a command, which is why
    // undo stops at the two loaded shapes.
    EXPECT_EQ(canvas.undoStack()->index(), 6);
    // Each undo goes back one step, through the states the steps left.
    for (int i = 5; i >= 0; --i) {
        canvas.restoreShape();
        // Undoing step i must leave the count that step i - 1 ended with. Undoing "draw" (i = 5)
        // gives the 3 shapes of "reorder"; undoing "drag" (i = 0) gives the 2 loaded at the start.
        EXPECT_EQ(canvas.shapes().size(), i == 0 ? 2 : steps[i - 1].shapes) << steps[i].name;
    }
    EXPECT_FALSE(canvas.isShapeRestorable());
    EXPECT_EQ(canvas.shapes().first()->points.first(), QPointF(5, 5));
}

TEST(CanvasHistory, ARefusedShapeLeavesNothingToUndoOrRedo)
{
    CanvasSetup setup;
    Canvas& canvas = setup.canvas;
    CanvasDriver driver(canvas);
    canvas.loadShapes({polygon({{5, 5}, {45, 5}, {45, 45}})});
    canvas.setEditing(false);
    canvas.setCreateMode(QStringLiteral("rectangle"));
    // The handler runs directly inside the emission of newShape, so the shape is taken back while
    // the canvas is still finishing it. The history must cope with that order and end with the
    // loaded state alone.
    QObject::connect(&canvas, &Canvas::newShape, &canvas, [&canvas] { canvas.cancelLastShape(); });
    driver.moveClick({50, 50});
    driver.moveClick({80, 80});
    EXPECT_EQ(canvas.shapes().size(), 1);
    EXPECT_TRUE(test::inProgress(canvas)); // taken back for further drawing
    EXPECT_FALSE(canvas.isShapeRestorable());
    EXPECT_FALSE(canvas.isShapeRedoable());
    EXPECT_EQ(test::storedStates(canvas), 1);
}

TEST(CanvasHistory, StepsHoldTheirPositionsOnlyAndNoEditReachesARecordedShape)
{
    CanvasSetup setup;
    Canvas& canvas = setup.canvas;
    ShapeList shapes;
    for (int i = 0; i < 6; ++i)
        shapes.append(polygon({{double(i), 1}, {i + 4.0, 1}, {i + 4.0, 5}}));
    canvas.loadShapes(shapes);
    // Holds the recorded copies themselves, so that later lists can be compared with it by
    // pointer: the same pointer means the copy was reused, another one means it was made anew.
    const ShapeList opened = state(canvas).snapshot;
    const std::string before = describe(*shapes[2]);
    const std::string untouched = describe(*shapes[4]);
    // Commands are counted from the first edit, as the load pushes none: step(0) is the vertex
    // edit, step(1) the removal and step(2) the appended shape.
    const auto step = [&canvas](int i) { return dynamic_cast<const ShapesCommand*>(canvas.undoStack()->command(i)); };

    // One vertex edited in place: the step holds that shape alone, and the recorded list
    // changes at its position only.
    shapes[2]->points[1] += QPointF(0.5, 0);
    // storeShapes is told nothing about what changed; the step must still cover position 2 alone,
    // with one shape before and one after.
    canvas.storeShapes();
    const ShapesCommand* edit = step(0);
    ASSERT_TRUE(edit);
    EXPECT_EQ(edit->range().first, 2);
    EXPECT_EQ(edit->range().beforeEnd, 3);
    EXPECT_EQ(edit->range().afterEnd, 3);
    ASSERT_EQ(edit->before().size(), 1);
    ASSERT_EQ(edit->after().size(), 1);
    EXPECT_EQ(describe(*edit->before()[0]), before);
    EXPECT_EQ(describe(*edit->after()[0]), describe(*shapes[2]));
    const ShapeList second = state(canvas).snapshot;
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(second[i] == opened[i], i != 2) << i;
    // The recorded list and the command share one object, so a changed shape is copied once and
    // not once for each holder.
    EXPECT_EQ(second[2], edit->after()[0]);

    // A shape removed in the middle and one appended: the others keep their recorded copies.
    canvas.deleteShape(shapes[0]);
    canvas.loadShapes({polygon({{9, 9}, {12, 9}, {12, 12}})}, false);
    const ShapeList last = state(canvas).snapshot;
    ASSERT_EQ(last.size(), 6);
    // Removing the first shape moves the others down one place, so last[0] is second[1] and so on
    // up to last[4]; last[5] is the appended shape.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(last[i], second[i + 1]) << i;
    // The removal leaves an empty range after it, [0, 0). The append has an empty range before it,
    // [5, 5), because five shapes were left at that point.
    EXPECT_EQ(step(1)->range().first, 0);
    EXPECT_EQ(step(1)->range().afterEnd, 0);
    EXPECT_EQ(step(2)->range().first, 5);
    EXPECT_EQ(step(2)->range().beforeEnd, 5);
    EXPECT_EQ(step(2)->shapesAfter(), 6);

    // Undone twice: the shapes put back are copies of the recorded ones, the others stay the
    // shapes they were; editing any of them reaches no recorded shape.
    canvas.restoreShape();
    // The first undo takes the appended shape away, the second puts the removed one back at
    // position 0. Only positions within a step's range are touched, so shapes[4] is still the very
    // object that was loaded.
    canvas.restoreShape();
    ASSERT_EQ(canvas.shapes().size(), 6);
    EXPECT_NE(canvas.shapes()[0], second[0]);
    EXPECT_EQ(describe(*canvas.shapes()[0]), describe(*second[0]));
    EXPECT_EQ(canvas.shapes()[4], shapes[4]);
    for (const ShapePtr& shape : canvas.shapes()) {
        // Live shapes are edited without storing. If any shared an object with the history, the
        // descriptions checked below would change with it.
        shape->moveBy({100, 0});
        shape->label = QStringLiteral("edited");
    }
    EXPECT_EQ(describe(*edit->before()[0]), before);
    EXPECT_EQ(describe(*state(canvas).snapshot[4]), untouched);
    EXPECT_EQ(describe(*step(1)->before()[0]), describe(*second[0]));
    canvas.redoShape();
    ASSERT_EQ(canvas.shapes().size(), 5);
    // The redo removes position 0 again, so the recorded copy that was at 4 is now at 3, and it
    // must still read as it did before the edits.
    EXPECT_EQ(describe(*state(canvas).snapshot[3]), untouched);
}

// ---- Loading and visibility ----

TEST(CanvasLoading, LoadShapesSharesObjectsStoresAndClearsHighlight)
{
    CanvasSetup setup;
    Canvas& canvas = setup.canvas;
    const ShapePtr a = polygon({{1, 1}, {9, 1}, {9, 9}});
    const ShapePtr b = polygon({{20, 20}, {29, 20}, {29, 29}});
    canvas.loadShapes({a});
    // Set by hand so that the second load has a highlight to clear. That load keeps the
    // highlighted shape, which shows that the highlight goes even when its shape stays.
    state(canvas).hover.shape = a;
    state(canvas).hover.edge = 0;
    canvas.loadShapes({b}, false);
    EXPECT_EQ(canvas.shapes(), (ShapeList {a, b}));
    EXPECT_EQ(test::storedStates(canvas), 2);
    EXPECT_FALSE(state(canvas).hover.shape);
    EXPECT_FALSE(state(canvas).hover.edge);
    canvas.loadShapes({b});
    EXPECT_EQ(canvas.shapes(), ShapeList {b});
}

TEST(CanvasLoading, NewImageDropsShapesAndSelectionButKeepsHistory)
{
    CanvasSetup setup;
    Canvas& canvas = setup.canvas;
    const ShapePtr a = polygon({{1, 1}, {9, 1}, {9, 9}});
    canvas.loadShapes({a});
    // A second holder of the shape list. Dropping the shapes must empty the canvas's own list only
    // and leave this one as it was.
    const ShapeList kept = canvas.shapes();
    canvas.selectShapes({a});
    QSignalSpy selection(&canvas, &Canvas::selectionChanged);
    QPixmap pixmap(50, 50);
    canvas.loadPixmap(pixmap);
    ASSERT_EQ(selection.count(), 1);
    EXPECT_TRUE(selection.first().first().value<ShapeList>().isEmpty());
    EXPECT_TRUE(canvas.shapes().isEmpty());
    EXPECT_EQ(kept, ShapeList {a});
    EXPECT_EQ(test::storedStates(canvas), 1);

    // Without clearing (a brightness change) shapes and selection stay.
    canvas.loadShapes({a});
    canvas.selectShapes({a});
    canvas.loadPixmap(pixmap, false);
    EXPECT_EQ(canvas.shapes(), ShapeList {a});
    EXPECT_EQ(canvas.selectedShapes(), ShapeList {a});
}

TEST(CanvasPainting, PaintsAtItsOwnScaleWithoutRewritingTheConfiguredStyle)
{
    // Two canvases at different zooms: each paints at its own scale, and the style the
    // configuration set stays as it was (a painter in the background reads it too).
    const double configured = Shape::defaults.scale;
    CanvasSetup near(50, 50, 4.0);
    CanvasSetup far(50, 50, 1.0);
    for (CanvasSetup* setup : {&near, &far})
        setup->canvas.loadShapes({polygon({{10, 10}, {40, 10}, {40, 40}})});
    const QImage nearShown = CanvasDriver(near.canvas).render();
    EXPECT_EQ(Shape::defaults.scale, configured);
    const QImage farShown = CanvasDriver(far.canvas).render();
    EXPECT_EQ(Shape::defaults.scale, configured);
    // Each shows its outline where its own scale puts it.
    const QRgb background = qRgb(200, 200, 200);
    // The top edge runs along y = 10 in the image. Its point (25, 10) falls at (100, 40) at scale
    // 4 and at (25, 10) at scale 1. The pixel (100, 80) is image point (25, 20), inside the
    // triangle but clear of its lines, and stays background because an unselected shape is not
    // filled.
    EXPECT_NE(nearShown.pixel(100, 40), background);
    EXPECT_NE(farShown.pixel(25, 10), background);
    EXPECT_EQ(nearShown.pixel(100, 80), background);
}

TEST(CanvasLoading, WithoutImageMouseDoesNothingButWheelWorks)
{
    CanvasSetup setup;
    Canvas& canvas = setup.canvas;
    const ShapePtr a = polygon({{10, 10}, {60, 10}, {60, 60}});
    canvas.loadShapes({a});
    // Drops the image and the history but not the shapes, so the mouse events below pass over a
    // shape that still exists and must ignore it for want of an image.
    canvas.resetState();
    EXPECT_EQ(test::storedStates(canvas), 0);
    EXPECT_EQ(canvas.shapes(), ShapeList {a});
    EXPECT_FALSE(canvas.hasImage());

    CanvasDriver driver(canvas);
    QSignalSpy selection(&canvas, &Canvas::selectionChanged);
    QSignalSpy vertex(&canvas, &Canvas::vertexSelected);
    QSignalSpy scroll(&canvas, &Canvas::scrollRequest);
    driver.move({40, 20});
    driver.click({40, 20});
    canvas.setEditing(false);
    driver.moveClick({40, 20});
    EXPECT_EQ(selection.count() + vertex.count(), 0);
    EXPECT_FALSE(inProgress(canvas));
    EXPECT_FALSE(state(canvas).hover.shape);
    EXPECT_EQ(state(canvas).prevMovePoint, QPointF());
    EXPECT_TRUE(driver.wheel({0, 120}, Qt::NoModifier));
    // One wheel event sends two requests, one for each direction, even though the horizontal delta
    // here is 0.
    EXPECT_EQ(scroll.count(), 2);
    EXPECT_FALSE(driver.render().isNull());
}

// ---- Wheel ----

TEST(CanvasWheel, CtrlExactlyZoomsOtherwiseScrollsHorizontalFirst)
{
    CanvasSetup setup;
    CanvasDriver driver(setup.canvas);
    const struct
    {
        Qt::KeyboardModifiers mods;
        bool zoom;
    } cases[] = {{Qt::ControlModifier, true}, {Qt::ControlModifier | Qt::ShiftModifier, false}, {Qt::NoModifier, false},
        {Qt::ShiftModifier, false}};
    for (const auto& c : cases) {
        // Fresh spies for each case, so the counts start at 0 and concern one wheel event only.
        QSignalSpy zoom(&setup.canvas, &Canvas::zoomRequest);
        QSignalSpy scroll(&setup.canvas, &Canvas::scrollRequest);
        EXPECT_TRUE(driver.wheel({30, -120}, c.mods, {7, 9}));
        if (c.zoom) {
            ASSERT_EQ(zoom.count(), 1);
            // Zooming takes the vertical delta, -120, together with the pointer position; the
            // horizontal 30 plays no part. Ctrl with Shift is not a zoom, so the modifiers have to
            // match Ctrl exactly.
            EXPECT_EQ(zoom[0][0].toInt(), -120);
            EXPECT_EQ(zoom[0][1].toPoint(), QPoint(7, 9));
            EXPECT_EQ(scroll.count(), 0);
        } else {
            EXPECT_EQ(zoom.count(), 0);
            ASSERT_EQ(scroll.count(), 2);
            EXPECT_EQ(scroll[0][0].toInt(), 30);
            EXPECT_EQ(scroll[0][1].toInt(), int(Qt::Horizontal));
            EXPECT_EQ(scroll[1][0].toInt(), -120);
            EXPECT_EQ(scroll[1][1].toInt(), int(Qt::Vertical));
        }
    }
}

// ---- Painting ----

// The 1-pixel black line is antialiased over two rows of the grey image: clearly darker.
bool isBlack(QRgb c)
{
    // Half covered by black, the grey of 200 becomes about 100, which is under the limit of 140,
    // while untouched grey stays well above it.
    return qRed(c) < 140 && qGreen(c) < 140 && qBlue(c) < 140;
}

bool isGreenish(QRgb c)
{
    // Green is compared with the other two channels and not with a fixed value, so a translucent
    // fill over the grey still counts, while grey itself, with equal channels, never does.
    return qGreen(c) > qRed(c) + 30 && qGreen(c) > qBlue(c) + 30;
}

TEST(CanvasPaint, CrosshairOnlyInItsModesInsideTheImage)
{
    const struct
    {
        bool editing;
        QString mode;
        QPointF pointer;
        bool drawn;
    } cases[] = {
        {false, "rectangle", {30.6, 40.2}, true},
        {true, "rectangle", {30.6, 40.2}, false},
        {false, "polygon", {30.6, 40.2}, false},
        {false, "rectangle", {0, 0}, false},
        {false, "rectangle", {150, 40}, false},
    };
    for (const auto& c : cases) {
        CanvasSetup setup(100, 100, 1.0);
        setup.canvas.resize(200, 100); // wider than the image: lines end at the widget's width
        Canvas& canvas = setup.canvas;
        canvas.setEditing(c.editing);
        canvas.setCreateMode(c.mode);
        CanvasDriver(canvas).move(c.pointer);
        // Painting takes the crosshair position from this field, so it is set directly and does
        // not depend on what the mouse move recorded for the mode in question.
        state(canvas).prevMovePoint = c.pointer;
        const QImage image = CanvasDriver(canvas).render();
        const QPointF off = canvas.offsetToCenter();
        // The image is centred in the wider widget, giving an offset of (50, 0). For the pointer
        // (30.6, 40.2) the lines are looked for at row 40 and column 80, sampled at (55, 40) and
        // (80, 90), away from where they cross.
        const int y = int(40 + off.y());
        const int x = int(30 + off.x());
        EXPECT_EQ(isBlack(image.pixel(int(off.x()) + 5, y)), c.drawn) << c.mode.toStdString();
        EXPECT_EQ(isBlack(image.pixel(x, 90)), c.drawn) << c.mode.toStdString();
    }
}

TEST(CanvasPaint, ShapesPaintedUnlessHiddenAndFilledWhenSelected)
{
    CanvasSetup setup(100, 100, 1.0);
    Canvas& canvas = setup.canvas;
    const ShapePtr a = polygon({{10, 10}, {40, 10}, {40, 40}, {10, 40}});
    const ShapePtr b = polygon({{60, 60}, {90, 60}, {90, 90}, {60, 90}});
    canvas.loadShapes({a, b});
    canvas.selectShapes({a});
    CanvasDriver driver(canvas);
    QImage image = driver.render();
    // The fill flag is checked after a render and follows the selection: set for the selected
    // shape, clear for the other.
    EXPECT_TRUE(a->fill);
    EXPECT_FALSE(b->fill);
    EXPECT_TRUE(isGreenish(image.pixel(25, 25))); // selected: filled
    EXPECT_FALSE(isGreenish(image.pixel(75, 75))); // not selected: outline only
    EXPECT_TRUE(isGreenish(image.pixel(60, 75)));

    canvas.setShapeVisible(a, false);
    EXPECT_FALSE(canvas.isVisible(a));
    EXPECT_TRUE(canvas.isVisible(b));
    image = driver.render();
    EXPECT_FALSE(isGreenish(image.pixel(25, 25)));
    EXPECT_FALSE(isGreenish(image.pixel(10, 25)));
    EXPECT_EQ(Shape::defaults.scale, canvas.scale());
}

TEST(CanvasPaint, FillPreviewOfPolygonInProgress)
{
    for (bool fill : {true, false}) {
        CanvasSetup setup(100, 100, 1.0);
        Canvas& canvas = setup.canvas;
        canvas.setFillDrawing(fill);
        canvas.setEditing(false);
        CanvasDriver driver(canvas);
        driver.moveClick({10, 10});
        driver.moveClick({80, 10});
        // A move without a click: the third corner is only the pointer's position. The preview is
        // the triangle (10, 10), (80, 10), (80, 80), and (60, 30) lies inside it, so it is green
        // only when filling is on.
        driver.move({80, 80});
        const QImage image = driver.render();
        EXPECT_EQ(isGreenish(image.pixel(60, 30)), fill);
        EXPECT_TRUE(isGreenish(image.pixel(45, 10))); // the placed edge
    }
}

TEST(CanvasPaint, ImageCentredAtEveryScale)
{
    for (double scale : {0.5, 1.0, 2.0}) {
        CanvasSetup setup(40, 20, scale);
        // The widget grows with the scaled image, so the margin is 10 pixels at each scale and the
        // upper left corner stays at (10, 10).
        setup.canvas.resize(setup.canvas.sizeHint() + QSize(20, 20)); // 10 pixels around it
        QPixmap pixmap(40, 20);
        pixmap.fill(QColor(10, 20, 200));
        setup.canvas.loadPixmap(pixmap, false);
        const QImage image = CanvasDriver(setup.canvas).render();
        EXPECT_EQ(image.pixel(11, 11), qRgb(10, 20, 200)) << scale;
        // At scale 0.5 the image covers 20 x 10 pixels, so this samples (28, 18), just inside the
        // lower right corner, and the last check samples x = 32, just outside. The small distances
        // from the edge allow for rounding and smoothing there.
        EXPECT_EQ(image.pixel(10 + int(40 * scale) - 2, 10 + int(20 * scale) - 2), qRgb(10, 20, 200)) << scale;
        EXPECT_NE(image.pixel(8, 8), qRgb(10, 20, 200)) << scale;
        EXPECT_NE(image.pixel(10 + int(40 * scale) + 2, 15), qRgb(10, 20, 200)) << scale;
    }
}

TEST(CanvasPaint, EmptyImageShowsOnlyTheBackground)
{
    Canvas canvas;
    canvas.resize(50, 50);
    // Put in directly, without loading. Its first edge runs along y = 0 through (20, 0), so the
    // pixel checked below would turn green if shapes were painted without an image.
    state(canvas).shapes = {polygon({{0, 0}, {40, 0}, {40, 40}})};
    const QImage image = CanvasDriver(canvas).render();
    EXPECT_FALSE(isGreenish(image.pixel(20, 0)));
}

} // namespace
} // namespace markora
