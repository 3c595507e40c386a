/*
 * Stands between page content and a MuPDF device, so that a run over the content can be stopped on
 * a time limit or on the caller's request. Device calls arrive at the guard's functions, which get
 * their destination from `out`; that checks the RunLimit on the way, and the limit's cookie
 * carries the stop to MuPDF. A tiling pattern too dense to paint in one go is recorded into a
 * display list between `beginTile` and its `endTile`, then replayed into the target in clipped
 * pieces with a check between them. The limit and the target are borrowed and must outlive the
 * guard.
 */
#include "RunGuard.h"

#include <ravelith/RavelithTypes.h>

#include <algorithm>
#include <cmath>
#include <ctime>

namespace ravelith {
namespace {

// Atomic because one thread may set the limit while others start runs.
std::atomic<int64_t> g_runTimeLimitMs{5000};

// Tiles painted between two checks (MuPDF paints roughly one tile per 70 ns).
constexpr double kTilesPerPiece = 1 << 18;
// Beyond this many tiles in one pixel a pattern is refused: no piece could be small enough.
constexpr double kMostTilesPerPixel = 1 << 22;

// `super` has to stay the first member: MuPDF hands back a fz_device pointer, and `guard` casts it
// to this type.
struct GuardDevice {
    fz_device super;
    fz_device* target;
    RunLimit* limit;
    int splitTiles;
    fz_irect clip;
    // A tiling pattern being recorded to be painted in pieces.
    fz_display_list* tileList;
    // Doubles as the state: non-null exactly while a pattern is being recorded.
    fz_device* recorder;
    // Patterns opened inside the recorded one and not yet ended.
    int recordDepth;
    // The device pixels the pattern touches, already cut to `clip`; never empty once recording has
    // begun.
    fz_irect tileCover;
    double tilesPerPixel;
    fz_rect tileArea;
    fz_rect tileView;
    float xstep;
    float ystep;
    fz_matrix tileCtm;
};

GuardDevice* guard(fz_device* dev) { return reinterpret_cast<GuardDevice*>(dev); }

// Where calls go: the recorder while a pattern is recorded, else the target.
fz_device* out(fz_device* dev)
{
    GuardDevice* g = guard(dev);
    // The result is not needed here: the call is passed on even after an abort, and the run ends
    // where the cookie is read.
    g->limit->check();
    return g->recorder ? g->recorder : g->target;
}

// This and the forwarders below add nothing but the check in `out`; only the tile functions treat
// a call differently.
void fillPath(fz_context* ctx, fz_device* dev, const fz_path* path, int evenOdd, fz_matrix ctm, fz_colorspace* cs,
              const float* color, float alpha, fz_color_params cp)
{
    fz_fill_path(ctx, out(dev), path, evenOdd, ctm, cs, color, alpha, cp);
}

void strokePath(fz_context* ctx, fz_device* dev, const fz_path* path, const fz_stroke_state* stroke, fz_matrix ctm,
                fz_colorspace* cs, const float* color, float alpha, fz_color_params cp)
{
    fz_stroke_path(ctx, out(dev), path, stroke, ctm, cs, color, alpha, cp);
}

void clipPath(fz_context* ctx, fz_device* dev, const fz_path* path, int evenOdd, fz_matrix ctm, fz_rect scissor)
{
    fz_clip_path(ctx, out(dev), path, evenOdd, ctm, scissor);
}

void clipStrokePath(fz_context* ctx, fz_device* dev, const fz_path* path, const fz_stroke_state* stroke,
                    fz_matrix ctm, fz_rect scissor)
{
    fz_clip_stroke_path(ctx, out(dev), path, stroke, ctm, scissor);
}

void fillText(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_colorspace* cs,
              const float* color, float alpha, fz_color_params cp)
{
    fz_fill_text(ctx, out(dev), text, ctm, cs, color, alpha, cp);
}

void strokeText(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state* stroke, fz_matrix ctm,
                fz_colorspace* cs, const float* color, float alpha, fz_color_params cp)
{
    fz_stroke_text(ctx, out(dev), text, stroke, ctm, cs, color, alpha, cp);
}

void clipText(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_rect scissor)
{
    fz_clip_text(ctx, out(dev), text, ctm, scissor);
}

void clipStrokeText(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state* stroke,
                    fz_matrix ctm, fz_rect scissor)
{
    fz_clip_stroke_text(ctx, out(dev), text, stroke, ctm, scissor);
}

void ignoreText(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm)
{
    fz_ignore_text(ctx, out(dev), text, ctm);
}

void fillShade(fz_context* ctx, fz_device* dev, fz_shade* shade, fz_matrix ctm, float alpha, fz_color_params cp)
{
    fz_fill_shade(ctx, out(dev), shade, ctm, alpha, cp);
}

void fillImage(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, float alpha, fz_color_params cp)
{
    fz_fill_image(ctx, out(dev), image, ctm, alpha, cp);
}

void fillImageMask(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, fz_colorspace* cs,
                   const float* color, float alpha, fz_color_params cp)
{
    fz_fill_image_mask(ctx, out(dev), image, ctm, cs, color, alpha, cp);
}

void clipImageMask(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, fz_rect scissor)
{
    fz_clip_image_mask(ctx, out(dev), image, ctm, scissor);
}

void popClip(fz_context* ctx, fz_device* dev) { fz_pop_clip(ctx, out(dev)); }

void beginMask(fz_context* ctx, fz_device* dev, fz_rect area, int luminosity, fz_colorspace* cs, const float* bc,
               fz_color_params cp)
{
    fz_begin_mask(ctx, out(dev), area, luminosity, cs, bc, cp);
}

void endMask(fz_context* ctx, fz_device* dev) { fz_end_mask(ctx, out(dev)); }

void beginGroup(fz_context* ctx, fz_device* dev, fz_rect area, fz_colorspace* cs, int isolated, int knockout,
                int blendmode, float alpha)
{
    fz_begin_group(ctx, out(dev), area, cs, isolated, knockout, blendmode, alpha);
}

void endGroup(fz_context* ctx, fz_device* dev) { fz_end_group(ctx, out(dev)); }

void renderFlags(fz_context* ctx, fz_device* dev, int set, int clear) { fz_render_flags(ctx, out(dev), set, clear); }

void setDefaultColorspaces(fz_context* ctx, fz_device* dev, fz_default_colorspaces* spaces)
{
    fz_set_default_colorspaces(ctx, out(dev), spaces);
}

void beginLayer(fz_context* ctx, fz_device* dev, const char* name) { fz_begin_layer(ctx, out(dev), name); }

void endLayer(fz_context* ctx, fz_device* dev) { fz_end_layer(ctx, out(dev)); }

// Tiles of one pattern in one device pixel.
double tilesPerPixel(float xstep, float ystep, fz_matrix ctm)
{
    // The matrix determinant times the step area gives the device pixels per tile: a scale of 2
    // with steps 3 and 4 gives 4 * 12 = 48, so 1/48 tile per pixel. Doubles keep the products from
    // overflowing float.
    const double cell = std::fabs(double(ctm.a) * ctm.d - double(ctm.b) * ctm.c) * std::fabs(double(xstep) * ystep);
    // A zero step, a singular matrix or a NaN fails the test and gives INFINITY, which `beginTile`
    // refuses when it splits patterns.
    return cell > 0 && std::isfinite(cell) ? 1.0 / cell : INFINITY;
}

int beginTile(fz_context* ctx, fz_device* dev, fz_rect area, fz_rect view, float xstep, float ystep, fz_matrix ctm,
              int id)
{
    GuardDevice* g = guard(dev);
    fz_device* next = out(dev);
    // A pattern nested in the recorded one goes into the list like other content. The depth lets
    // `endTile` tell its end from the end of the outer pattern.
    if (g->recorder) {
        ++g->recordDepth;
        return fz_begin_tile_id(ctx, next, area, view, xstep, ystep, ctm, id);
    }
    const fz_irect cover = fz_intersect_irect(fz_round_rect(fz_transform_rect(area, ctm)), g->clip);
    const double perPixel = tilesPerPixel(xstep, ystep, ctm);
    const double pixels = fz_is_empty_irect(cover) ? 0.0 : double(cover.x1 - cover.x0) * (cover.y1 - cover.y0);
    // Compares the estimated tile count with one piece's budget of 262144. A cover of 1000 x 1000
    // pixels at 0.25 tiles per pixel makes 250000 and passes whole; at 0.5 it makes 500000 and is
    // recorded.
    if (!g->splitTiles || pixels * perPixel <= kTilesPerPiece)
        return fz_begin_tile_id(ctx, next, area, view, xstep, ystep, ctm, id);
    // A piece is never smaller than one pixel, so this bound keeps a single piece within 16 times
    // the budget.
    if (perPixel > kMostTilesPerPixel)
        fz_throw(ctx, FZ_ERROR_GENERIC, "tiling pattern too fine to draw");
    // Stored in the guard at once, so that `dropGuard` frees the list if creating the recorder
    // throws.
    g->tileList = fz_new_display_list(ctx, fz_infinite_rect);
    g->recorder = fz_new_list_device(ctx, g->tileList);
    g->recordDepth = 0;
    g->tileCover = cover;
    g->tilesPerPixel = perPixel;
    g->tileArea = area;
    g->tileView = view;
    g->xstep = xstep;
    g->ystep = ystep;
    g->tileCtm = ctm;
    // Zero tells the caller that the tile is not cached and its content must be sent; `out` now
    // leads that content to the recorder.
    return 0;
}

// Paints one piece of the recorded pattern: the pattern clipped to `piece`.
void paintTilePiece(fz_context* ctx, GuardDevice* g, fz_irect piece)
{
    fz_path* path = fz_new_path(ctx);
    fz_device* inner = nullptr;
    // Keeps the value of `inner` valid in the always block after MuPDF's longjmp.
    fz_var(inner);
    fz_try(ctx)
    {
        fz_rectto(ctx, path, float(piece.x0), float(piece.y0), float(piece.x1), float(piece.y1));
        // The piece is already in device pixels, hence the identity matrix.
        fz_clip_path(ctx, g->target, path, 0, fz_identity, fz_rect_from_irect(piece));
        // Id 0: MuPDF keys cached tiles by the pattern's object number alone, which another open
        // document may share; each piece draws the (small) pattern cell again instead.
        if (!fz_begin_tile_id(ctx, g->target, g->tileArea, g->tileView, g->xstep, g->ystep, g->tileCtm, 0)) {
            // The replay runs under the same limit, and a guard of its own lets patterns nested in
            // the cell be split too.
            inner = newGuardDevice(ctx, g->target, g->limit, piece);
            // The recorded calls already carry their full matrices, so the list is replayed with
            // the identity.
            fz_run_display_list(ctx, g->tileList, inner, fz_identity, fz_infinite_rect, g->limit->cookie());
            fz_close_device(ctx, inner);
        }
        // Stopped inside the pattern's own content: the target's stack is no longer the tile's.
        if (!g->limit->aborted()) {
            fz_end_tile(ctx, g->target);
            fz_pop_clip(ctx, g->target);
        }
    }
    fz_always(ctx)
    {
        fz_drop_device(ctx, inner);
        fz_drop_path(ctx, path);
    }
    fz_catch(ctx) fz_rethrow(ctx);
}

// Cuts the cover into full-width strips or, where even one row exceeds the budget, into runs of
// pixels within a row.
void paintRecordedTile(fz_context* ctx, GuardDevice* g)
{
    const fz_irect r = g->tileCover;
    // At 0.5 tiles per pixel a piece may hold 524288 pixels, which is 524 rows of a cover 1000
    // wide. The floor of 1 keeps `cols` below from being 0, which would stop the inner loop from
    // advancing.
    const double pixelsPerPiece = std::max(1.0, kTilesPerPiece / g->tilesPerPixel);
    const int width = r.x1 - r.x0;
    // The minimum is taken before the conversion, since a sparse pattern's quotient may not fit an
    // int.
    const int rows = int(std::min(pixelsPerPiece / width, double(r.y1 - r.y0)));
    for (int y = r.y0; y < r.y1 && !g->limit->check();) {
        if (rows >= 1) {
            paintTilePiece(ctx, g, fz_make_irect(r.x0, y, r.x1, std::min(y + rows, r.y1)));
            y += rows;
            continue;
        }
        // Reached when `rows` is 0: at 1024 tiles per pixel a piece is 256 pixels, so a row of
        // 1000 takes pieces of 256, 256, 256 and 232.
        const int cols = int(pixelsPerPiece);
        for (int x = r.x0; x < r.x1 && !g->limit->check(); x += cols)
            paintTilePiece(ctx, g, fz_make_irect(x, y, std::min(x + cols, r.x1), y + 1));
        ++y;
    }
}

void endTile(fz_context* ctx, fz_device* dev)
{
    GuardDevice* g = guard(dev);
    fz_device* next = out(dev);
    if (!g->recorder) {
        fz_end_tile(ctx, next);
        return;
    }
    // This ends a nested pattern, so it belongs in the recording.
    if (g->recordDepth > 0) {
        --g->recordDepth;
        fz_end_tile(ctx, next);
        return;
    }
    fz_device* recorder = g->recorder;
    // Cleared before anything can throw: the local now owns the recorder, `dropGuard` will not
    // drop it a second time, and later calls reach the target again.
    g->recorder = nullptr;
    fz_try(ctx)
    {
        // The list must be complete before it is replayed.
        fz_close_device(ctx, recorder);
        paintRecordedTile(ctx, g);
    }
    fz_always(ctx)
    {
        fz_drop_device(ctx, recorder);
        fz_drop_display_list(ctx, g->tileList);
        g->tileList = nullptr;
    }
    fz_catch(ctx) fz_rethrow(ctx);
}

// Both are null unless a recording was cut short before its `endTile`. The target is left alone,
// as the guard holds no reference to it.
void dropGuard(fz_context* ctx, fz_device* dev)
{
    GuardDevice* g = guard(dev);
    fz_drop_device(ctx, g->recorder);
    fz_drop_display_list(ctx, g->tileList);
}

} // namespace

std::chrono::milliseconds runTimeLimit() { return std::chrono::milliseconds(g_runTimeLimitMs.load()); }

// Runs already under way keep the deadline computed when their RunLimit was made.
void setRunTimeLimit(std::chrono::milliseconds limit) { g_runTimeLimitMs.store(limit.count()); }

RunLimit::RunLimit(IPDF_Pause* pause) : RunLimit(pause, runTimeLimit()) {}

// The smaller limit wins, so a caller can shorten a run but not extend it. `m_deadline` reads
// `m_start`, which therefore must stay declared before it.
RunLimit::RunLimit(IPDF_Pause* pause, std::chrono::milliseconds limit)
    : m_start(threadTime()), m_deadline(m_start + std::min(limit, runTimeLimit())), m_pause(pause)
{
}

std::chrono::nanoseconds RunLimit::threadTime()
{
    // This clock counts per thread, so a deadline means nothing when compared on another thread.
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

int64_t RunLimit::elapsedMs() const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(threadTime() - m_start).count();
}

bool RunLimit::check()
{
    // An abort is final and its first cause stands, so `timedOut` and `yielded` are never both
    // true.
    if (m_cookie.abort)
        return true;
    // The clock is a system call: read it on every 8th call only; the abort request is a plain read.
    if (m_pause && m_pause->abortNow()) {
        // Asked before the yield, so a caller who wants both gets a plain abort and `yielded`
        // stays false.
        m_cookie.abort = 1;
    } else if (m_mayYield && m_pause && m_pause->yieldNow()) {
        m_yielded = true;
        m_cookie.abort = 1;
    } else if ((++m_calls & 7) == 0 && threadTime() > m_deadline) {
        m_timedOut = true;
        m_cookie.abort = 1;
    }
    return m_cookie.abort != 0;
}

fz_device* newGuardDevice(fz_context* ctx, fz_device* target, RunLimit* limit, fz_irect clip)
{
    // The new device is zero-filled, so it starts with no recorder and no list; running out of
    // memory throws.
    GuardDevice* g = fz_new_derived_device(ctx, GuardDevice);
    g->super.drop_device = dropGuard;
    g->super.fill_path = fillPath;
    g->super.stroke_path = strokePath;
    g->super.clip_path = clipPath;
    g->super.clip_stroke_path = clipStrokePath;
    g->super.fill_text = fillText;
    g->super.stroke_text = strokeText;
    g->super.clip_text = clipText;
    g->super.clip_stroke_text = clipStrokeText;
    g->super.ignore_text = ignoreText;
    g->super.fill_shade = fillShade;
    g->super.fill_image = fillImage;
    g->super.fill_image_mask = fillImageMask;
    g->super.clip_image_mask = clipImageMask;
    g->super.pop_clip = popClip;
    g->super.begin_mask = beginMask;
    g->super.end_mask = endMask;
    g->super.begin_group = beginGroup;
    g->super.end_group = endGroup;
    g->super.begin_tile = beginTile;
    g->super.end_tile = endTile;
    g->super.render_flags = renderFlags;
    g->super.set_default_colorspaces = setDefaultColorspaces;
    g->super.begin_layer = beginLayer;
    g->super.end_layer = endLayer;
    // Content interpreters consult the hints, so the guard must show those of the device behind
    // it.
    g->super.hints = target->hints;
    g->target = target;
    g->limit = limit;
    // An infinite clip means the target records rather than paints: patterns pass through whole.
    g->splitTiles = !fz_is_infinite_irect(clip);
    g->clip = clip;
    return &g->super;
}

} // namespace ravelith
