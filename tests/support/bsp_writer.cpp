// Compiles box maps to BSP 29 or 30: hull 0 is a k-d split of the painted boxes, the
// clipping hulls come from its solid leaves grown by each hull's box, faces from leaf sides.
#include "tests/support/bsp_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <numeric>
#include <stdexcept>
#include <tuple>

#include "tests/support/kit_files.h"

namespace {

using v3 = std::array<double, 3>;

// The same margin guards the splitting in Build: a plane must lie more than this inside a region's
// tight box, or have vertices farther than this on both sides, before it may cut. That keeps
// slivers out and stops two nearly equal planes from both being used.
constexpr double EPS = 1e-4;            // on-plane tolerance
constexpr double HUGE_EXTENT = 65536;   // the region of a submodel, larger than any map

double Dot(const v3 &a, const v3 &b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
v3 Sub(const v3 &a, const v3 &b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
v3 Add(const v3 &a, const v3 &b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
v3 Scale(const v3 &a, double s) { return {a[0] * s, a[1] * s, a[2] * s}; }
v3 Cross(const v3 &a, const v3 &b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
// A zero vector comes back unchanged instead of dividing by zero; BspW_Compile relies on this to
// recognise a slope without a normal.
v3 Normalized(const v3 &a) {
    double l = std::sqrt(Dot(a, a));
    return l > 0 ? Scale(a, 1 / l) : a;
}

// The plane holds the points with dot(n, p) == d; its front is where the dot product is larger.
// `axis` stays -1 for slopes, and SplitWinding uses it to place cut points exactly.
struct wplane_t {
    v3 n{};
    double d = 0;
    int axis = -1;   // 0-2: n is the unit vector of that axis
};

wplane_t AxialPlane(int axis, double d) {
    wplane_t p;
    p.n[axis] = 1;
    p.d = d;
    p.axis = axis;
    return p;
}

using winding_t = std::vector<v3>;

// Splits a winding by a plane; points within EPS count on both sides. Returns false
// when every point lies on the plane.
bool SplitWinding(const winding_t &w, const wplane_t &p, winding_t *front, winding_t *back) {
    // The outputs are cleared before `w` is read, so neither may be the winding passed in.
    front->clear();
    back->clear();
    size_t n = w.size();
    std::vector<double> dist(n);
    std::vector<int> side(n);
    int counts[3] = {0, 0, 0};
    for (size_t i = 0; i < n; i++) {
        dist[i] = Dot(w[i], p.n) - p.d;
        side[i] = dist[i] > EPS ? 0 : dist[i] < -EPS ? 1 : 2;
        counts[side[i]]++;
    }
    // A winding that merely touches the plane is handed over whole to its own side and the other
    // output stays empty. Callers therefore test for at least three points and not just the return
    // value.
    if (counts[0] == 0 && counts[1] == 0) return false;
    if (counts[1] == 0) { *front = w; return true; }
    if (counts[0] == 0) { *back = w; return true; }
    for (size_t i = 0; i < n; i++) {
        const v3 &a = w[i];
        if (side[i] == 2) { front->push_back(a); back->push_back(a); continue; }
        (side[i] == 0 ? front : back)->push_back(a);
        size_t j = (i + 1) % n;
        if (side[j] == 2 || side[j] == side[i]) continue;
        // The edge crosses the plane at this fraction of its length. With distances 3 and -1, t is
        // 3 / (3 + 1) = 0.75. The two ends lie strictly on opposite sides here, so the divisor
        // cannot be zero.
        double t = dist[i] / (dist[i] - dist[j]);
        v3 mid;
        for (int k = 0; k < 3; k++) {
            if (p.axis == k) mid[k] = p.d;   // exact on axial planes
            else mid[k] = a[k] + t * (w[j][k] - a[k]);
        }
        // Both halves get the very same point, so they still meet without a gap after later cuts.
        front->push_back(mid);
        back->push_back(mid);
    }
    return true;
}

// Sums the cross products of a triangle fan around the first point, whose combined length is twice
// the area. Fewer than three points give 0, and the points must lie in one plane in order around
// the polygon.
double WindingArea(const winding_t &w) {
    v3 total{};
    for (size_t i = 2; i < w.size(); i++) total = Add(total, Cross(Sub(w[i - 1], w[0]), Sub(w[i], w[0])));
    return 0.5 * std::sqrt(Dot(total, total));
}

// Makes a huge square on the plane for RegionFaces to clip down. The helper axis is x when the
// normal leans mostly along z, else z, so it is never parallel to the normal. For the normal
// (-0.6, 0, 0.8), x minus its part along the normal is (0.64, 0, 0.48), which normalizes to (0.8,
// 0, 0.6).
winding_t BaseWinding(const wplane_t &p) {
    int major = 0;
    for (int i = 1; i < 3; i++)
        if (std::fabs(p.n[i]) > std::fabs(p.n[major])) major = i;
    v3 up = major == 2 ? v3{1, 0, 0} : v3{0, 0, 1};
    up = Normalized(Sub(up, Scale(p.n, Dot(up, p.n))));
    v3 right = Cross(up, p.n);
    v3 org = Scale(p.n, p.d);
    // Four times the largest region, so the square's own border lies outside the region and the
    // clipping planes alone decide the final shape.
    double s = HUGE_EXTENT * 4;
    up = Scale(up, s);
    right = Scale(right, s);
    return {Add(Sub(org, right), up), Add(Add(org, right), up), Sub(Add(org, right), up),
            Sub(Sub(org, right), up)};
}

// A bounding plane of a region: the region lies on `side` of it (0 front, 1 back);
// `node` is the tree node that made it, -1 for the bounds of the root region.
struct rplane_t {
    wplane_t p;
    int node = -1;
    int side = 0;
};

// A convex region: the box lo..hi cut further by `slants`. The node numbers tell which tree node
// made each side, which later assigns faces to nodes. `tlo` and `thi` are valid only after
// RegionVertices has run; a copy that is then cut still carries the old tight box until the next
// call.
struct region_t {
    v3 lo{}, hi{};
    int lo_node[3] = {-1, -1, -1};
    int hi_node[3] = {-1, -1, -1};
    std::vector<rplane_t> slants;
    v3 tlo{}, thi{};   // tight box of the polytope
};

// The order is fixed: low and high side of x, y, z at indices 0 to 5, then the slants. RegionFaces
// works out axis and side from the index, so both must change together.
std::vector<rplane_t> RegionPlanes(const region_t &r) {
    std::vector<rplane_t> planes;
    for (int a = 0; a < 3; a++) {
        planes.push_back({AxialPlane(a, r.lo[a]), r.lo_node[a], 0});
        planes.push_back({AxialPlane(a, r.hi[a]), r.hi_node[a], 1});
    }
    for (const rplane_t &s : r.slants) planes.push_back(s);
    return planes;
}

// Keeps the part of the winding on the region's side of the plane and returns false once fewer
// than three points remain, which ends the clipping for that face.
bool ClipToSide(winding_t *w, const rplane_t &rp) {
    winding_t front, back;
    if (!SplitWinding(*w, rp.p, &front, &back)) return true;   // on the plane: keep
    *w = rp.side == 0 ? front : back;
    return w->size() >= 3;
}

struct rface_t {
    winding_t w;
    rplane_t plane;
};

// The polygons bounding a region, one per plane that keeps some area.
std::vector<rface_t> RegionFaces(const region_t &r) {
    std::vector<rplane_t> planes = RegionPlanes(r);
    std::vector<rface_t> faces;
    for (size_t i = 0; i < planes.size(); i++) {
        winding_t w;
        // The six box sides start from their exact rectangle, which avoids rounding from clipping
        // a huge square. Index 3, for example, gives axis 1 and the high side, with z and x
        // spanning the rectangle.
        if (i < 6) {
            int a = (int)i / 2, b = (a + 1) % 3, c = (a + 2) % 3;
            double at = i % 2 == 0 ? r.lo[a] : r.hi[a];
            double corners[4][2] = {{r.lo[b], r.lo[c]}, {r.hi[b], r.lo[c]}, {r.hi[b], r.hi[c]}, {r.lo[b], r.hi[c]}};
            for (auto &cr : corners) {
                v3 p;
                p[a] = at;
                p[b] = cr[0];
                p[c] = cr[1];
                w.push_back(p);
            }
        } else {
            w = BaseWinding(planes[i].p);
        }
        bool alive = true;
        for (size_t j = 0; j < planes.size() && alive; j++) {
            if (j == i) continue;
            if (i < 6 && j < 6) continue;   // the rectangle already lies inside the box
            alive = ClipToSide(&w, planes[j]);
        }
        // A plane that touches the region only along an edge or at a corner leaves no real area
        // and yields no face.
        if (alive && w.size() >= 3 && WindingArea(w) > EPS) faces.push_back({w, planes[i]});
    }
    return faces;
}

// Fills the tight box; returns the polytope's vertices.
std::vector<v3> RegionVertices(region_t *r) {
    // A plain box gives its eight corners by bit pattern: i = 5 takes high x, low y, high z. With
    // slants the points come from the face polygons, so a corner appears once for each face
    // meeting there; the extent and containment tests are not affected by repeats.
    std::vector<v3> verts;
    if (r->slants.empty()) {
        for (int i = 0; i < 8; i++)
            verts.push_back({(i & 1) ? r->hi[0] : r->lo[0], (i & 2) ? r->hi[1] : r->lo[1], (i & 4) ? r->hi[2] : r->lo[2]});
    } else {
        for (const rface_t &f : RegionFaces(*r))
            for (const v3 &p : f.w) verts.push_back(p);
    }
    if (verts.empty()) {   // degenerate: keep the axial box
        r->tlo = r->lo;
        r->thi = r->hi;
        return verts;
    }
    r->tlo = verts[0];
    r->thi = verts[0];
    for (const v3 &p : verts)
        for (int a = 0; a < 3; a++) {
            r->tlo[a] = std::min(r->tlo[a], p[a]);
            r->thi[a] = std::max(r->thi[a], p[a]);
        }
    return verts;
}

// Something painted: a box, optionally cut by planes (inside: dot(n, p) <= d).
struct item_t {
    v3 lo{}, hi{};
    std::vector<wplane_t> inside;
    int contents = BSPW_SOLID;
    // The higher value wins where items overlap. Map boxes use their list position, while the
    // items of the clipping hulls use 2 for solid and 1 for other contents.
    int priority = 0;
    int source = -1;   // the map box it came from, for texture and light
};

// child[0] is the front side of the plane and child[1] the back. Leaf references start at -1 for
// leaf 0, -2 for leaf 1, and the same -1 - c converts in both directions.
struct tnode_t {
    wplane_t plane;
    int child[2] = {0, 0};   // >= 0 a node, < 0 the leaf -1 - c
    v3 lo{}, hi{};           // tight box of the node's region
};

// The region is kept after the tree is built because faces, clipping hulls and leaf bounds are all
// derived from it. It is not set for the outside leaf, so code using regions has to skip that one.
// A `source` of -1 means background.
struct tleaf_t {
    int contents = BSPW_SOLID;
    int source = -1;
    bool outside = false;   // the world's outside, beyond the bounds
    region_t region;
};

struct tree_t {
    std::vector<tnode_t> nodes;
    std::vector<tleaf_t> leaves;
    int root = 0;
};

// What stays the same through the whole recursion of Build. The tree and the items are borrowed
// from BuildTree and must outlive it.
struct builder_t {
    tree_t *tree;
    const std::vector<item_t> *items;
    int background;
};

// Compares against the region's tight box, so RegionVertices must have run. Slope planes are
// ignored: once a wedge's box covers a region, its box faces have nothing left to split and only
// the slope remains.
bool BoxContains(const item_t &it, const region_t &r) {
    for (int a = 0; a < 3; a++)
        if (it.lo[a] > r.tlo[a] + EPS || it.hi[a] < r.thi[a] - EPS) return false;
    return true;
}

// The region is convex, so it lies inside a slope plane exactly when all its vertices do. `verts`
// must be those of this region.
bool Contains(const item_t &it, const region_t &r, const std::vector<v3> &verts) {
    if (!BoxContains(it, r)) return false;
    for (const wplane_t &p : it.inside)
        for (const v3 &v : verts)
            if (Dot(v, p.n) > p.d + EPS) return false;
    return true;
}

// Boxes that merely touch do not overlap: an item ending at x = 64 is left out of a region
// starting there. The test is on boxes alone, so a wedge can pass even where its slope keeps it
// out of the region; Contains settles that later.
bool Overlaps(const item_t &it, const region_t &r) {
    for (int a = 0; a < 3; a++)
        if (it.lo[a] >= r.thi[a] - EPS || it.hi[a] <= r.tlo[a] + EPS) return false;
    return true;
}

// Returns the leaf in the form a node child holds, -1 minus its index, so callers can store it
// directly.
int NewLeaf(builder_t *b, const region_t &r, int contents, int source) {
    tleaf_t leaf;
    leaf.contents = contents;
    leaf.source = source;
    leaf.region = r;
    b->tree->leaves.push_back(leaf);
    return -1 - (int)(b->tree->leaves.size() - 1);
}

// Splits the region recursively until a single content fills it. Box faces are tried first, then
// slopes, and a leaf is made when nothing cuts the region any more. The region comes by value
// because its tight box is refreshed here. Each cut plane ends up on the border of both children
// and so cannot be picked again, which ends the recursion.
int Build(builder_t *b, region_t region, const std::vector<int> &candidates) {
    std::vector<v3> verts = RegionVertices(&region);
    const std::vector<item_t> &items = *b->items;

    std::vector<int> rel;
    for (int i : candidates)
        if (Overlaps(items[i], region)) rel.push_back(i);

    // the highest item covering the whole region hides everything below it
    int best = -1;
    // Among equal priorities the first one found stays. Grown solids in the clipping hulls share
    // priority 2, but they also share their contents, so the choice does not change the result.
    for (int i : rel)
        if ((best < 0 || items[i].priority > items[best].priority) && Contains(items[i], region, verts)) best = i;
    // Dropping the hidden items also removes their faces as split candidates. The covering item
    // stays because it still supplies the leaf's contents and source.
    if (best >= 0) {
        std::vector<int> kept;
        for (int i : rel)
            if (i == best || items[i].priority > items[best].priority) kept.push_back(i);
        rel.swap(kept);
    }

    // an axial split on a face of a box that cuts the region
    int split_axis = -1;
    double split_at = 0;
    {
        long best_cost = 0;
        double best_tie = 0;
        for (int a = 0; a < 3; a++) {
            std::vector<double> cands, los, his;
            for (int i : rel) {
                los.push_back(items[i].lo[a]);
                his.push_back(items[i].hi[a]);
                if (BoxContains(items[i], region)) continue;
                for (double c : {items[i].lo[a], items[i].hi[a]})
                    if (c > region.tlo[a] + EPS && c < region.thi[a] - EPS) cands.push_back(c);
            }
            if (cands.empty()) continue;
            std::sort(cands.begin(), cands.end());
            // Only exact repeats go here. Values that differ by less than EPS may stay, but after
            // a split on one the other is too near the border to qualify.
            cands.erase(std::unique(cands.begin(), cands.end()), cands.end());
            std::sort(los.begin(), los.end());
            std::sort(his.begin(), his.end());
            double mid = 0.5 * (region.tlo[a] + region.thi[a]);
            double extent = region.thi[a] - region.tlo[a];
            for (double c : cands) {
                // `nl` counts items reaching below the cut and `nr` those reaching above it, so an
                // item crossing the cut counts in both. The cost favours an even division with few
                // crossings. In a region that is exactly the room of BspW_PillarMap, every pillar
                // face costs 4 * 2 + 3 = 11; the distance from the middle decides, and y = -32 at
                // 32/512 beats x = 64 at 64/512.
                long nl = std::lower_bound(los.begin(), los.end(), c - EPS) - los.begin();
                long nr = his.end() - std::upper_bound(his.begin(), his.end(), c + EPS);
                long cost = 4 * std::max(nl, nr) + nl + nr;
                double tie = std::fabs(c - mid) / extent;
                if (split_axis < 0 || cost < best_cost || (cost == best_cost && tie < best_tie)) {
                    split_axis = a;
                    split_at = c;
                    best_cost = cost;
                    best_tie = tie;
                }
            }
        }
    }

    int node_index;
    if (split_axis >= 0) {
        node_index = (int)b->tree->nodes.size();
        b->tree->nodes.push_back({});
        b->tree->nodes[node_index].plane = AxialPlane(split_axis, split_at);
        region_t front = region, back = region;
        // The front child keeps the part above the cut and so gets a new low side; the back child
        // gets a new high side. Recording the node on that side lets the face made there find its
        // node later.
        front.lo[split_axis] = split_at;
        front.lo_node[split_axis] = node_index;
        back.hi[split_axis] = split_at;
        back.hi_node[split_axis] = node_index;
        b->tree->nodes[node_index].lo = region.tlo;
        b->tree->nodes[node_index].hi = region.thi;
        int c0 = Build(b, front, rel);
        int c1 = Build(b, back, rel);
        // Stored by index only after both calls, since the recursion appends to `nodes` and may
        // move its storage. A reference taken before the calls would dangle.
        b->tree->nodes[node_index].child[0] = c0;
        b->tree->nodes[node_index].child[1] = c1;
        return node_index;
    }

    // every box covers the region: split by a slope plane that cuts it, highest first
    std::vector<int> order = rel;
    std::sort(order.begin(), order.end(), [&](int x, int y) { return items[x].priority > items[y].priority; });
    for (int i : order) {
        for (const wplane_t &p : items[i].inside) {
            bool in_front = false, in_back = false;
            for (const v3 &v : verts) {
                double d = Dot(v, p.n) - p.d;
                if (d > EPS) in_front = true;
                if (d < -EPS) in_back = true;
            }
            // A slope with all vertices on one side, or within EPS of it, changes nothing inside
            // this region and must not make a node.
            if (!in_front || !in_back) continue;
            node_index = (int)b->tree->nodes.size();
            b->tree->nodes.push_back({});
            b->tree->nodes[node_index].plane = p;
            b->tree->nodes[node_index].lo = region.tlo;
            b->tree->nodes[node_index].hi = region.thi;
            region_t front = region, back = region;
            front.slants.push_back({p, node_index, 0});
            back.slants.push_back({p, node_index, 1});
            int c0 = Build(b, front, rel);
            int c1 = Build(b, back, rel);
            b->tree->nodes[node_index].child[0] = c0;
            b->tree->nodes[node_index].child[1] = c1;
            return node_index;
        }
    }

    // Nothing cuts the region now, so the highest item covering it fills it completely. Without
    // one, the region belongs to the background and has no source box.
    if (best >= 0) return NewLeaf(b, region, items[best].contents, items[best].source);
    return NewLeaf(b, region, b->background, -1);
}

// Builds a tree over `items` inside the box lo..hi; with `chain`, six nodes first cut
// the box out of all space and the outside is solid (the world), else the region is
// all space and only its items are in it (a submodel).
tree_t BuildTree(const std::vector<item_t> &items, int background, v3 lo, v3 hi, bool chain) {
    tree_t tree;
    builder_t b{&tree, &items, background};
    region_t region;
    if (chain) {
        region.lo = lo;
        region.hi = hi;
        // This must be the first leaf, because the chain nodes below refer to it as -1.
        tleaf_t out;
        out.outside = true;
        out.contents = BSPW_SOLID;
        tree.leaves.push_back(out);
        // Node 0 tests the low x side: its front leads to node 1 and its back to the outside. Node
        // 1 tests the high x side, where the front is outside and the back goes on to node 2, and
        // so on up to node 5. The region remembers these nodes, so walls on the bounds get a node
        // like other faces.
        for (int a = 0; a < 3; a++) {
            for (int s = 0; s < 2; s++) {
                int index = (int)tree.nodes.size();
                tree.nodes.push_back({});
                tnode_t &n = tree.nodes[index];
                n.plane = AxialPlane(a, s == 0 ? lo[a] : hi[a]);
                n.lo = lo;
                n.hi = hi;
                // the inner side continues the chain, patched below
                if (s == 0) { n.child[0] = index + 1; n.child[1] = -1; region.lo_node[a] = index; }
                else { n.child[0] = -1; n.child[1] = index + 1; region.hi_node[a] = index; }
            }
        }
    } else {
        region.lo = {-HUGE_EXTENT, -HUGE_EXTENT, -HUGE_EXTENT};
        region.hi = {HUGE_EXTENT, HUGE_EXTENT, HUGE_EXTENT};
    }
    std::vector<int> all(items.size());
    std::iota(all.begin(), all.end(), 0);
    int first_inner = (int)tree.nodes.size();
    int top = Build(&b, region, all);
    if (chain) {
        // The last chain node tests the high z side, so its inner side is the back. The index
        // stored there earlier is right only if Build made a node; for a single leaf it returns a
        // negative reference.
        tree.nodes[first_inner - 1].child[1] = top;
        tree.root = 0;
    } else {
        // Model heads are computed as a base plus the root index, which works only for a node. A
        // negative value means that Build found nothing to split in all of space.
        if (top < 0) throw std::runtime_error("bsp_writer: a submodel needs at least one box");
        tree.root = top;
    }
    return tree;
}

struct fragment_t {
    winding_t w;
    int leaf;
};

// Drops a polygon down the tree and collects the pieces with the leaf each one ends in. Given a
// face of one leaf and its outward direction, this finds the leaves lying on the other side.
void PushWinding(const tree_t &tree, int ref, const winding_t &w, const v3 &probe, std::vector<fragment_t> *out) {
    if (ref < 0) {
        out->push_back({w, -1 - ref});
        return;
    }
    const tnode_t &n = tree.nodes[ref];
    winding_t front, back;
    if (!SplitWinding(w, n.plane, &front, &back)) {
        // The polygon lies on this node's plane, so its points cannot choose a side. The probe
        // direction does, which sends the face into the leaf it looks towards.
        PushWinding(tree, n.child[Dot(probe, n.plane.n) > 0 ? 0 : 1], w, probe, out);
        return;
    }
    if (front.size() >= 3) PushWinding(tree, n.child[0], front, probe, out);
    if (back.size() >= 3) PushWinding(tree, n.child[1], back, probe, out);
}

// ---- output assembly ----

struct hullbox_t {
    v3 mins, maxs;
};

// Extents are relative to the moving object's origin. The version 30 boxes are centred on it,
// while the version 29 ones reach 24 below it. For version 29 hull 3 equals hull 1, and
// BspW_Compile reuses that tree instead of building it twice.
void HullBoxes(int version, hullbox_t boxes[4]) {
    boxes[0] = {{0, 0, 0}, {0, 0, 0}};
    if (version == 30) {
        boxes[1] = {{-16, -16, -36}, {16, 16, 36}};
        boxes[2] = {{-32, -32, -32}, {32, 32, 32}};
        boxes[3] = {{-16, -16, -18}, {16, 16, 18}};
    } else {
        boxes[1] = {{-16, -16, -24}, {16, 16, 32}};
        boxes[2] = {{-32, -32, -24}, {32, 32, 64}};
        boxes[3] = boxes[1];
    }
}

// One finished polygon, with global numbers except for its model. `light` supplies the single byte
// samples and `color` the three byte ones when no light is baked; `styles` is filled by BakeFace
// in the other case.
struct outface_t {
    int node;            // global node index
    int model;
    int leaf;            // global leaf index it was made for
    int plane;
    int side;
    int texinfo;
    bool special;
    int light;
    int style;
    std::array<uint8_t, 4> styles{255, 255, 255, 255};   // baked light only
    std::array<uint8_t, 3> color;
    std::vector<std::array<float, 3>> verts;
};

// Faces that agree in all three values share one texinfo record. The ordering exists so that the
// key can be used in a std::map.
struct texinfo_key_t {
    int texture, pair, special;
    bool operator<(const texinfo_key_t &o) const {
        return std::tie(texture, pair, special) < std::tie(o.texture, o.pair, o.special);
    }
};

// Each axis has exactly one component that is not zero. The cutting into pieces and BakeFace both
// look up that component and would go wrong with slanted axes. The written texture shifts are
// zero, so texture coordinates are plain world coordinates with a sign.
const double TEX_AXES[3][2][3] = {
    {{1, 0, 0}, {0, -1, 0}},   // floors and ceilings
    {{0, 1, 0}, {0, 0, -1}},   // walls facing x
    {{1, 0, 0}, {0, 0, -1}},   // walls facing y
};

// Picks the axis direction nearest to the normal and halves its index, as each axis has two
// directions. (-0.6, 0, 0.8) matches up with 0.8 and gives pair 0. The small margin makes ties go
// to the earlier entry, so a slope at 45 degrees counts as a floor.
int TexturePair(const v3 &normal) {
    static const double base[6][3] = {{0, 0, 1}, {0, 0, -1}, {1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
    int best = 0;
    double best_dot = -2;
    for (int i = 0; i < 6; i++) {
        double d = Dot(normal, {base[i][0], base[i][1], base[i][2]});
        if (d > best_dot + 1e-9) { best_dot = d; best = i; }
    }
    return best / 2;
}

// Sky and names starting with an asterisk get no light samples, and their texinfo flag is set to
// 1.
bool IsSpecialTexture(const std::string &name) {
    return name.compare(0, 3, "sky") == 0 || (!name.empty() && name[0] == '*');
}

// Collects bytes in little endian order whatever the host's order is. Alignment counts from the
// start of the buffer, so a buffer must itself be placed at a multiple of four.
struct writer_t {
    std::vector<uint8_t> out;
    void Int(int32_t v) { for (int i = 0; i < 4; i++) out.push_back((uint8_t)((uint32_t)v >> (8 * i))); }
    void Short(int v) {
        // Signed and unsigned fields share this method, hence the wide range. -2 and 65534 produce
        // the same two bytes, and the reader of the field decides which is meant.
        if (v < -32768 || v > 65535) throw std::runtime_error("bsp_writer: a value does not fit 16 bits");
        out.push_back((uint8_t)(v & 0xff));
        out.push_back((uint8_t)((v >> 8) & 0xff));
    }
    void Float(float f) {
        uint32_t u;
        std::memcpy(&u, &f, 4);
        Int((int32_t)u);
    }
    void Byte(int v) { out.push_back((uint8_t)v); }
    void Bytes(const void *p, size_t n) { out.insert(out.end(), (const uint8_t *)p, (const uint8_t *)p + n); }
    void Align() { while (out.size() % 4) out.push_back(0); }
};

// The limit is the signed one because these numbers can stand beside negative values: a node child
// below zero means a leaf, a clip node child below zero means contents.
void CheckShort(long value, const char *what) {
    if (value > 32767) throw std::runtime_error(std::string("bsp_writer: too many ") + what);
}

// Low corners are rounded down and high corners up, so the whole-number box never gets smaller
// than the real one: 12.3 becomes 12 or 13.
int ClampShort(double v, bool up) {
    double r = up ? std::ceil(v) : std::floor(v);
    return (int)std::max(-32768.0, std::min(32767.0, r));
}

// Copies bytes that are not zero and replaces each run of zeros by a zero and its length: 5 0 0 0
// 1 becomes 5 0 3 1. A length must fit one byte, so a run longer than 255 is written as several
// pairs.
std::vector<uint8_t> CompressVisRow(const std::vector<uint8_t> &row) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < row.size(); i++) {
        if (row[i]) { out.push_back(row[i]); continue; }
        int run = 1;
        while (i + 1 < row.size() && row[i + 1] == 0 && run < 255) { run++; i++; }
        out.push_back(0);
        out.push_back((uint8_t)run);
    }
    return out;
}

// Finds the representative of a set, the entry that is its own parent. It shortens the path as it
// goes, which is why `parent` cannot be const.
int FindSet(std::vector<int> &parent, int i) {
    while (parent[i] != i) i = parent[i] = parent[parent[i]];
    return i;
}

// ---- light baked from the entities ----

struct light_t {
    v3 origin{};
    // Serves as both brightness and reach: BakeFace adds level minus distance, so the light fades
    // to nothing at that distance.
    double level = 300;
    int style = 0;
};

// The "light" entities of the entity text; a record that cannot be read is left out.
std::vector<light_t> EntityLights(const std::string &text) {
    std::vector<light_t> lights;
    std::vector<std::pair<std::string, std::string>> keys;
    size_t i = 0;
    // Expects `i` on an opening quote and moves it behind the closing one. Without a closing quote
    // it leaves `i` where it was, and the main loop then stops at the same quote.
    auto quoted = [&](std::string *out) {
        size_t end = text.find('"', i + 1);
        if (end == std::string::npos) return false;
        *out = text.substr(i + 1, end - i - 1);
        i = end + 1;
        return true;
    };
    while (i < text.size()) {
        char c = text[i];
        if (c == '{') {
            keys.clear();
            i++;
        } else if (c == '"') {
            std::string key, value;
            if (!quoted(&key)) break;
            while (i < text.size() && text[i] != '"' && text[i] != '}') i++;
            // A key without a value is dropped, and `i` stays on the closing brace so that the
            // record still ends normally.
            if (i >= text.size() || text[i] != '"' || !quoted(&value)) continue;
            keys.emplace_back(key, value);
        } else if (c == '}') {
            i++;
            light_t l;
            bool is_light = false, placed = false;
            // Keys are judged only when the record closes, since they may come in any order. If a
            // key is repeated, the last one counts.
            for (const auto &[key, value] : keys) {
                if (key == "classname") is_light = value == "light";
                else if (key == "origin") placed = std::sscanf(value.c_str(), "%lf %lf %lf", &l.origin[0], &l.origin[1], &l.origin[2]) == 3;
                else if (key == "light") l.level = std::atof(value.c_str());
                else if (key == "style") l.style = std::atoi(value.c_str());
            }
            // An origin with fewer than three numbers disqualifies the light. Style 255 is
            // excluded because that value marks an unused style slot.
            if (is_light && placed && l.style >= 0 && l.style < 255) lights.push_back(l);
        } else {
            i++;
        }
    }
    return lights;
}

// Whether the segment a-b stays out of the tree's solid (and sky) leaves.
bool SegmentClear(const tree_t &tree, int ref, v3 a, v3 b) {
    // Follows the segment down the tree. Where a node cuts it, the part near `a` is checked by a
    // recursive call and the loop goes on with the far part, so the first blocked leaf ends the
    // search.
    while (ref >= 0) {
        const tnode_t &n = tree.nodes[ref];
        double da = Dot(a, n.plane.n) - n.plane.d, db = Dot(b, n.plane.n) - n.plane.d;
        if (da >= 0 && db >= 0) { ref = n.child[0]; continue; }
        if (da < 0 && db < 0) { ref = n.child[1]; continue; }
        // Here one distance is at least 0 and the other below 0, so the divisor is not zero.
        // Distances 6 and -2 put the cut at 6/8 of the way.
        v3 mid = Add(a, Scale(Sub(b, a), da / (da - db)));
        int near = da >= 0 ? 0 : 1;
        if (!SegmentClear(tree, n.child[near], a, mid)) return false;
        ref = n.child[1 - near];
        a = mid;
    }
    // Liquids let light through; solid, sky and the outside of the world block it.
    const tleaf_t &leaf = tree.leaves[-1 - ref];
    return !leaf.outside && leaf.contents != BSPW_SOLID && leaf.contents != BSPW_SKY;
}

// The light samples of one face, style by style, and the styles it carries.
std::vector<uint8_t> BakeFace(const bspw_map_t &map, const tree_t &world, const std::vector<light_t> &lights,
                              const wplane_t &plane, int side, const double axes[2][3],
                              const std::vector<std::array<float, 3>> &verts, const int size[2],
                              std::array<uint8_t, 4> &styles) {
    // The stored plane may point away from the viewer. Normal and distance are both turned so that
    // the normal points to the visible side, where the light has to come from.
    v3 normal = side == 0 ? plane.n : Scale(plane.n, -1);
    double dist = side == 0 ? plane.d : -plane.d;
    int axis[2], sign[2];
    double lo[2], hi[2];
    for (int j = 0; j < 2; j++) {
        // Reduces each texture axis to a coordinate and a sign: (0, -1, 0) becomes axis 1 with
        // sign -1. Working with the signed value keeps the samples in texture order.
        axis[j] = axes[j][0] != 0 ? 0 : axes[j][1] != 0 ? 1 : 2;
        sign[j] = axes[j][axis[j]] > 0 ? 1 : -1;
        lo[j] = 1e30;
        hi[j] = -1e30;
        for (const auto &p : verts) {
            double v = p[axis[j]] * sign[j];
            lo[j] = std::min(lo[j], v);
            hi[j] = std::max(hi[j], v);
        }
    }
    // The three axis numbers add up to 3, which leaves the coordinate that the texture does not
    // use.
    int third = 3 - axis[0] - axis[1];
    int samples = size[0] * size[1];
    // style 0 first, then the others in the order their lights come
    std::vector<int> order{0};
    // The ambient level goes into style 0 alone, so every lit face has that style even when no
    // light reaches it.
    std::vector<std::vector<double>> sums{std::vector<double>(samples, (double)map.ambient)};
    for (int t = 0; t < size[1]; t++)
        for (int s = 0; s < size[0]; s++) {
            double uv[2];
            for (int j = 0; j < 2; j++) {
                // Samples sit on multiples of 16 but are pulled at least one unit inside the
                // face's extents, away from neighbouring walls. Extents 5 to 40 give grid points
                // 0, 16, 32, 48, which become 6, 16, 32, 39. A face at most 2 wide has no such
                // inner range and uses its middle.
                double at = (std::floor(lo[j] / 16) + (j == 0 ? s : t)) * 16;
                uv[j] = hi[j] - lo[j] > 2 ? std::clamp(at, lo[j] + 1, hi[j] - 1) : 0.5 * (lo[j] + hi[j]);
            }
            v3 p{};
            for (int j = 0; j < 2; j++) p[axis[j]] = uv[j] * sign[j];
            // Solves the plane equation for the remaining coordinate. The divisor is not zero
            // because TexturePair chose the axes by the normal's largest component, and this is
            // that component.
            p[third] = (dist - normal[axis[0]] * p[axis[0]] - normal[axis[1]] * p[axis[1]]) / normal[third];
            // One unit off the surface, so that the path to the light starts in the open and not
            // on the border of the solid behind the face.
            p = Add(p, normal);
            for (const light_t &l : lights) {
                v3 to = Sub(l.origin, p);
                double d = std::sqrt(Dot(to, to));
                if (d >= l.level) continue;
                double cosine = d > 1e-6 ? Dot(to, normal) / d : 1;
                // A light behind the face adds nothing. Shadows come from the world's tree alone,
                // so submodels such as doors cast none.
                if (cosine <= 0 || !SegmentClear(world, world.root, p, l.origin)) continue;
                size_t k = std::find(order.begin(), order.end(), l.style) - order.begin();
                if (k == order.size()) {
                    // Lights of a fifth style are skipped for this face, while later lights of a
                    // style already listed still count.
                    if (order.size() == 4) continue;   // the format holds four
                    order.push_back(l.style);
                    sums.emplace_back(samples, 0.0);
                }
                // Falls off in a straight line: level 300 at distance 100 with cosine 0.5 adds
                // 100. Sums may pass 255 and are limited only when written.
                sums[k][(size_t)t * size[0] + s] += (l.level - d) * cosine;
            }
        }
    styles = {255, 255, 255, 255};
    std::vector<uint8_t> out;
    // The samples of one style form a complete block, and the blocks follow in the order of
    // `styles`. The face therefore takes samples times styles bytes per channel.
    for (size_t k = 0; k < order.size(); k++) {
        styles[k] = (uint8_t)order[k];
        for (double v : sums[k]) out.push_back((uint8_t)std::clamp((int)std::lround(v), 0, 255));
    }
    return out;
}

// Everything computed for one model before the lumps are written. heads[0] is an index into the
// nodes, the other three are indices into the clip nodes.
struct model_out_t {
    tree_t hull0;
    int node_base = 0;        // global index of hull 0's nodes
    std::vector<int> leaf_map;   // tree leaf -> global leaf index (0 for solid)
    v3 mins{}, maxs{};
    int heads[4] = {0, 0, 0, 0};
    int visleafs = 0;
    int firstface = 0, numfaces = 0;
};

}   // namespace

// The box goes to the model added last and covers earlier boxes of that model where they overlap.
// The returned reference is good until another box is added to the same model, as that may move
// the list.
bspw_box_t &BspW_AddBox(bspw_map_t *map, bspw_vec3 mins, bspw_vec3 maxs, int contents, const char *texture) {
    bspw_box_t box;
    box.mins = mins;
    box.maxs = maxs;
    box.contents = contents;
    box.texture = texture;
    map->models.back().boxes.push_back(box);
    return map->models.back().boxes.back();
}

// The wedge is the part of the box where dot(normal, p) <= dist. The normal need not have length
// 1, since BspW_Compile divides both values by its length, but its x or y component must be zero.
bspw_box_t &BspW_AddWedge(bspw_map_t *map, bspw_vec3 mins, bspw_vec3 maxs, bspw_vec3 normal, float dist,
                          int contents, const char *texture) {
    bspw_box_t &box = BspW_AddBox(map, mins, maxs, contents, texture);
    box.sloped = true;
    box.slope_normal = normal;
    box.slope_dist = dist;
    return box;
}

// Later BspW_AddBox calls paint into the new model. The returned number is the one an entity names
// with an asterisk, as in "*1" for the first submodel.
int BspW_AddSubmodel(bspw_map_t *map) {
    map->models.emplace_back();
    return (int)map->models.size() - 1;
}

bspw_texture_t &BspW_AddTexture(bspw_map_t *map, const char *name, int width, int height, int fill, bool in_map) {
    for (bspw_texture_t &t : map->textures)
        if (t.name == name) {
            // Using a name again starts from defaults, so pixels and palette set earlier are lost,
            // but the texture keeps its place in the list.
            t = bspw_texture_t{};
            t.name = name;
            t.width = width;
            t.height = height;
            t.fill = fill;
            t.in_map = in_map;
            return t;
        }
    bspw_texture_t t;
    t.name = name;
    t.width = width;
    t.height = height;
    t.fill = fill;
    t.in_map = in_map;
    map->textures.push_back(t);
    return map->textures.back();
}

// Builds all tables before writing any. The order matters: leaves are numbered before faces refer
// to them, and faces are sorted before edges, light offsets and leaf lists use their indices.
// Unusable input and overflowing limits throw std::runtime_error.
bspw_output_t BspW_Compile(const bspw_map_t &map, int version) {
    if (version != 29 && version != 30) throw std::runtime_error("bsp_writer: version must be 29 or 30");
    if (map.models.empty() || map.models[0].boxes.empty()) throw std::runtime_error("bsp_writer: the world needs a box");
    hullbox_t hulls[4];
    HullBoxes(version, hulls);

    // ---- textures: the map's own, then every name a box uses ----
    std::vector<bspw_texture_t> textures = map.textures;
    // Names are added when a face first asks for them, so the name of a box without a visible face
    // is not added. The copied list leaves the caller's map untouched.
    auto texture_index = [&](const std::string &name) {
        for (size_t i = 0; i < textures.size(); i++)
            if (textures[i].name == name) return (int)i;
        bspw_texture_t t;
        t.name = name;
        if (name.compare(0, 3, "sky") == 0) { t.width = 256; t.height = 128; }
        textures.push_back(t);
        return (int)textures.size() - 1;
    };

    // ---- hull 0 of every model ----
    std::vector<model_out_t> models(map.models.size());
    for (size_t m = 0; m < map.models.size(); m++) {
        const bspw_model_t &bm = map.models[m];
        if (bm.boxes.empty()) throw std::runtime_error("bsp_writer: a submodel needs at least one box");
        std::vector<item_t> items;
        v3 lo = {1e30, 1e30, 1e30}, hi = {-1e30, -1e30, -1e30};
        for (size_t i = 0; i < bm.boxes.size(); i++) {
            const bspw_box_t &box = bm.boxes[i];
            item_t it;
            for (int a = 0; a < 3; a++) {
                // Corners may be given in either order.
                it.lo[a] = std::min(box.mins[a], box.maxs[a]);
                it.hi[a] = std::max(box.mins[a], box.maxs[a]);
                if (it.hi[a] - it.lo[a] < 1e-3) throw std::runtime_error("bsp_writer: a box without volume");
            }
            if (box.sloped) {
                v3 n = Normalized({box.slope_normal[0], box.slope_normal[1], box.slope_normal[2]});
                if (Dot(n, n) == 0) throw std::runtime_error("bsp_writer: a slope without normal");
                if (std::fabs(n[0]) > 1e-9 && std::fabs(n[1]) > 1e-9)
                    throw std::runtime_error("bsp_writer: a slope normal needs a zero x or y component");
                double len = std::sqrt(box.slope_normal[0] * (double)box.slope_normal[0] +
                                       box.slope_normal[1] * (double)box.slope_normal[1] +
                                       box.slope_normal[2] * (double)box.slope_normal[2]);
                wplane_t p;
                p.n = n;
                // The distance has to shrink by the same factor as the normal. The normal (0, 3,
                // 4) with distance 10 becomes (0, 0.6, 0.8) with distance 2.
                p.d = box.slope_dist / len;
                it.inside.push_back(p);
            }
            it.contents = box.contents;
            it.priority = (int)i;   // later boxes paint over earlier ones
            it.source = (int)i;
            items.push_back(it);
            // In a submodel empty is also the background, so an empty box only carves and must not
            // widen the bounds. In the world every box counts.
            if (m == 0 || box.contents != BSPW_EMPTY)
                for (int a = 0; a < 3; a++) {
                    lo[a] = std::min(lo[a], it.lo[a]);
                    hi[a] = std::max(hi[a], it.hi[a]);
                }
        }
        if (lo[0] > hi[0]) throw std::runtime_error("bsp_writer: a submodel needs a box that is not empty");
        model_out_t &mo = models[m];
        if (m == 0) {
            // The margin puts a layer of solid background around the painted boxes. The world is
            // solid until boxes carve it, a submodel is empty until boxes fill it.
            for (int a = 0; a < 3; a++) { lo[a] -= map.margin; hi[a] += map.margin; }
            mo.hull0 = BuildTree(items, BSPW_SOLID, lo, hi, true);
        } else {
            mo.hull0 = BuildTree(items, BSPW_EMPTY, lo, hi, false);
        }
        mo.mins = lo;
        mo.maxs = hi;
    }

    // ---- planes ----
    std::vector<wplane_t> planes;
    std::map<std::array<long long, 4>, int> plane_index;
    auto find_plane = [&](const wplane_t &p) {
        // Normals are compared to a millionth and distances to a thousandth, so 64 and 64.0002
        // share a plane and the first one found is kept. Opposite normals stay separate, but axial
        // planes always point along the positive axis and serve both sides of a wall.
        std::array<long long, 4> key;
        for (int i = 0; i < 3; i++) key[i] = std::llround(p.n[i] * 1e6);
        key[3] = std::llround(p.d * 1e3);
        auto it = plane_index.find(key);
        if (it != plane_index.end()) return it->second;
        planes.push_back(p);
        plane_index[key] = (int)planes.size() - 1;
        return (int)planes.size() - 1;
    };

    // ---- leaves: leaf 0 is every solid leaf, then the world's, then the submodels' ----
    int num_leafs = 1;
    for (model_out_t &mo : models) {
        mo.leaf_map.assign(mo.hull0.leaves.size(), 0);
        int count = 0;
        // The world comes first, so its open leaves get the numbers 1 to visleafs without gaps,
        // which the visibility bits depend on. Solid leaves all keep 0.
        for (size_t l = 0; l < mo.hull0.leaves.size(); l++) {
            if (mo.hull0.leaves[l].contents == BSPW_SOLID) continue;
            mo.leaf_map[l] = num_leafs++;
            count++;
        }
        mo.visleafs = count;
    }
    int node_total = 0;
    for (model_out_t &mo : models) {
        mo.node_base = node_total;
        node_total += (int)mo.hull0.nodes.size();
    }
    CheckShort(node_total, "nodes");
    CheckShort(num_leafs, "leafs");

    // ---- faces: every side of a leaf against a leaf of other contents that is seen ----
    std::vector<outface_t> faces;
    std::vector<int> leaf_set(num_leafs);
    std::iota(leaf_set.begin(), leaf_set.end(), 0);
    std::map<texinfo_key_t, int> texinfo_index;
    std::vector<texinfo_key_t> texinfos;

    auto seen = [](int contents) { return contents != BSPW_SOLID && contents != BSPW_SKY; };
    for (size_t m = 0; m < models.size(); m++) {
        model_out_t &mo = models[m];
        const bspw_model_t &bm = map.models[m];
        const tree_t &tree = mo.hull0;
        for (size_t l = 0; l < tree.leaves.size(); l++) {
            const tleaf_t &leaf = tree.leaves[l];
            if (leaf.outside) continue;
            for (const rface_t &rf : RegionFaces(leaf.region)) {
                // This side is the limit of a submodel's region, made by no node, so a face there
                // would have no place in the node list.
                if (rf.plane.node < 0) continue;
                v3 outward = rf.plane.side == 0 ? Scale(rf.plane.p.n, -1) : rf.plane.p.n;
                std::vector<fragment_t> frags;
                PushWinding(tree, tree.root, rf.w, outward, &frags);
                for (const fragment_t &fr : frags) {
                    const tleaf_t &other = tree.leaves[fr.leaf];
                    if ((size_t)fr.leaf == l || WindingArea(fr.w) < 1e-3) continue;
                    // Leaves that share some area and are both not solid can see into each other
                    // and are joined, even if one holds water. Only the world takes part, because
                    // visibility is written for its leaves alone.
                    if (m == 0 && leaf.contents != BSPW_SOLID && other.contents != BSPW_SOLID)
                        leaf_set[FindSet(leaf_set, mo.leaf_map[l])] = FindSet(leaf_set, mo.leaf_map[fr.leaf]);
                    // the face lies on this leaf's side and is seen from `viewer`
                    int src, viewer;
                    v3 face_normal;
                    // The outside leaf has no region and is never visited in the outer loop, so
                    // its walls must be made from the inner leaf, facing inwards.
                    if (other.outside) {
                        if (!seen(leaf.contents)) continue;
                        viewer = (int)l;
                        face_normal = Scale(outward, -1);
                        src = leaf.contents == BSPW_EMPTY ? leaf.source : -1;
                    } else {
                        // Each border is met from both of its leaves, and each visit makes only
                        // the face seen from the far leaf. A solid wall thus gets one face towards
                        // the room, while a water surface gets two, one seen from above and one
                        // from below.
                        if (!seen(other.contents) || other.contents == leaf.contents) continue;
                        viewer = fr.leaf;
                        face_normal = outward;
                        // Chooses the box that gives texture and light. A pillar uses its own box,
                        // the background around a room uses the room's box, and a water surface
                        // uses the water box from both sides. Without an owner the map's defaults
                        // apply.
                        if (leaf.contents == BSPW_SOLID)
                            src = leaf.source >= 0 ? leaf.source : (other.contents == BSPW_EMPTY ? other.source : -1);
                        else if (leaf.contents == BSPW_EMPTY)
                            src = other.source;
                        else
                            src = leaf.source;
                    }
                    std::string tex_name = map.wall_texture;
                    if (src >= 0) {
                        const bspw_box_t &owner = bm.boxes[src];
                        tex_name = owner.texture;
                        // Slopes that lean towards floor or ceiling also take the flat texture. An
                        // empty name falls back to the box's main texture.
                        if (TexturePair(face_normal) == 0) {
                            const std::string &flat = face_normal[2] > 0 ? owner.floor_texture : owner.ceiling_texture;
                            if (!flat.empty()) tex_name = flat;
                        }
                    }
                    int light = src >= 0 && bm.boxes[src].light >= 0 ? bm.boxes[src].light : map.light;
                    light = std::max(0, std::min(255, light));
                    std::array<uint8_t, 3> color{(uint8_t)light, (uint8_t)light, (uint8_t)light};
                    // Black counts as not set, so the face then uses the grey made from its light
                    // value.
                    if (src >= 0 && (bm.boxes[src].color[0] | bm.boxes[src].color[1] | bm.boxes[src].color[2]))
                        color = bm.boxes[src].color;
                    int pair = TexturePair(face_normal);
                    bool special = IsSpecialTexture(tex_name);
                    texinfo_key_t key{texture_index(tex_name), pair, special ? 1 : 0};
                    auto ti = texinfo_index.find(key);
                    int texinfo;
                    if (ti == texinfo_index.end()) {
                        texinfo = (int)texinfos.size();
                        texinfos.push_back(key);
                        texinfo_index[key] = texinfo;
                    } else {
                        texinfo = ti->second;
                    }
                    // cut into lightmap-sized pieces along the texture axes
                    std::vector<winding_t> pieces{fr.w};
                    for (int axis = 0; axis < 2; axis++) {
                        v3 dir{TEX_AXES[pair][axis][0], TEX_AXES[pair][axis][1], TEX_AXES[pair][axis][2]};
                        int coord = dir[0] != 0 ? 0 : dir[1] != 0 ? 1 : 2;
                        std::vector<winding_t> next;
                        for (winding_t &w : pieces) {
                            double lo = 1e30, hi = -1e30;
                            for (const v3 &p : w) { lo = std::min(lo, p[coord]); hi = std::max(hi, p[coord]); }
                            winding_t rest = w;
                            // Cuts start from a multiple of 16 to match the light sample grid.
                            // With face_cut 240 and extents 5 to 500 they fall at 240 and 480,
                            // leaving pieces of 5..240, 240..480 and 480..500. face_cut must be
                            // above zero, or the loop would not advance.
                            for (double cut = std::floor(lo / 16) * 16 + map.face_cut; cut < hi - EPS; cut += map.face_cut) {
                                winding_t f, b;
                                if (!SplitWinding(rest, AxialPlane(coord, cut), &f, &b)) break;
                                if (b.size() >= 3) next.push_back(b);
                                rest = f;
                                if (rest.size() < 3) break;
                            }
                            if (rest.size() >= 3) next.push_back(rest);
                        }
                        pieces.swap(next);
                    }
                    for (winding_t &w : pieces) {
                        // clockwise seen from the visible side
                        v3 newell{};
                        // The sum points to the side from which the points run counterclockwise.
                        // If that is the viewer's side, the order has to be reversed.
                        for (size_t i = 0; i < w.size(); i++) newell = Add(newell, Cross(w[i], w[(i + 1) % w.size()]));
                        if (Dot(newell, face_normal) > 0) std::reverse(w.begin(), w.end());
                        outface_t f;
                        f.node = mo.node_base + rf.plane.node;
                        f.model = (int)m;
                        f.leaf = mo.leaf_map[viewer];
                        f.plane = find_plane(rf.plane.p);
                        f.side = Dot(face_normal, rf.plane.p.n) > 0 ? 0 : 1;
                        f.texinfo = texinfo;
                        f.special = special;
                        f.light = light;
                        f.style = src >= 0 ? bm.boxes[src].style : 0;
                        f.color = color;
                        for (const v3 &p : w) {
                            std::array<float, 3> fp{(float)p[0], (float)p[1], (float)p[2]};
                            // Distinct points can become equal when stored as floats. Repeats are
                            // removed, including one between last and first, since they would make
                            // edges without length.
                            if (!f.verts.empty() && f.verts.back() == fp) continue;
                            f.verts.push_back(fp);
                        }
                        while (f.verts.size() > 1 && f.verts.front() == f.verts.back()) f.verts.pop_back();
                        if (f.verts.size() >= 3) faces.push_back(f);
                    }
                }
            }
        }
    }
    // A node record holds just a first face and a count, so its faces must be neighbours. Node
    // numbers rise from model to model, which makes each model's faces one range as well.
    std::stable_sort(faces.begin(), faces.end(), [](const outface_t &a, const outface_t &b) { return a.node < b.node; });
    CheckShort((long)faces.size(), "faces");

    // ---- clipping hulls ----
    struct clipout_t {
        wplane_t plane;
        int child[2];
    };
    std::vector<clipout_t> clipnodes;
    for (size_t m = 0; m < models.size(); m++) {
        model_out_t &mo = models[m];
        for (int h = 1; h < 4; h++) {
            // Works because hull 1 has been built by the time the loop reaches hull 3.
            if (version == 29 && h == 3) { mo.heads[3] = mo.heads[1]; continue; }
            const hullbox_t &hb = hulls[h];
            std::vector<item_t> items;
            for (const tleaf_t &leaf : mo.hull0.leaves) {
                // Empty space is the background of the clipping trees and needs no item.
                if (leaf.outside || leaf.contents == BSPW_EMPTY) continue;
                region_t r = leaf.region;
                std::vector<v3> verts = RegionVertices(&r);
                item_t it;
                it.contents = leaf.contents == BSPW_SKY ? BSPW_SOLID : leaf.contents;
                // Moving a box through the map equals moving a point through solids grown by that
                // box. Liquids keep their size, and the higher priority lets a grown solid cover
                // them.
                bool grow = it.contents == BSPW_SOLID;
                it.priority = grow ? 2 : 1;
                for (int a = 0; a < 3; a++) {
                    // The box's high side meets the solid's low side first, so the two are
                    // swapped. A pillar from x 64 to 128 becomes 48 to 144 for a box of 16 each
                    // way, and a floor at z = 0 rises to 24 when the box reaches 24 below its
                    // origin.
                    it.lo[a] = grow ? r.tlo[a] - hb.maxs[a] : r.tlo[a];
                    it.hi[a] = grow ? r.thi[a] - hb.mins[a] : r.thi[a];
                }
                for (const rplane_t &s : r.slants) {
                    wplane_t in = s.p;
                    // An item lies behind its planes, so a plane with the region in front is
                    // turned around.
                    if (s.side == 0) { in.n = Scale(in.n, -1); in.d = -in.d; }
                    if (grow) {
                        double support = -1e30;
                        for (const v3 &v : verts) support = std::max(support, Dot(v, in.n));
                        double h_b = 0;
                        // Adds the box's greatest reach against the plane's normal. For the normal
                        // (-0.6, 0, 0.8) and a box of 16, 16, 36 each way this is 9.6 + 28.8 =
                        // 38.4, the distance the slope moves out.
                        for (int a = 0; a < 3; a++) h_b += std::max(-in.n[a] * hb.maxs[a], -in.n[a] * hb.mins[a]);
                        in.d = support + h_b;
                    }
                    it.inside.push_back(in);
                }
                items.push_back(it);
            }
            v3 lo = mo.mins, hi = mo.maxs;
            for (int a = 0; a < 3; a++) {
                // The outside of the world is solid too, so the space left for the origin shrinks
                // by the same extents that solids grow. For a submodel these bounds are not used.
                lo[a] -= hb.mins[a];
                hi[a] -= hb.maxs[a];
                if (hi[a] - lo[a] < 1) {   // too small for this hull: all of it is solid
                    double mid = 0.5 * (lo[a] + hi[a]);
                    lo[a] = mid - 0.5;
                    hi[a] = mid + 0.5;
                }
            }
            // The background is empty even for the world, unlike in hull 0, because the solid
            // parts now come in as items.
            tree_t t = m == 0 ? BuildTree(items, BSPW_EMPTY, lo, hi, true) : BuildTree(items, BSPW_EMPTY, lo, hi, false);
            int base = (int)clipnodes.size();
            for (const tnode_t &n : t.nodes) {
                clipout_t c;
                c.plane = n.plane;
                // All trees share one list, so node children are shifted by this tree's start. A
                // leaf is not stored at all: its contents value takes the child's place.
                for (int s = 0; s < 2; s++)
                    c.child[s] = n.child[s] >= 0 ? base + n.child[s] : t.leaves[-1 - n.child[s]].contents;
                clipnodes.push_back(c);
            }
            mo.heads[h] = base + t.root;
        }
        mo.heads[0] = mo.node_base + mo.hull0.root;
    }
    CheckShort((long)clipnodes.size(), "clip nodes");

    // ---- vertices, edges, surfedges ----
    std::vector<std::array<float, 3>> vertexes;
    std::map<std::array<float, 3>, int> vertex_index;
    // Edge 0 is a dummy. The sign of a surfedge gives the direction, and 0 has no negative form.
    std::vector<std::array<int, 2>> edges{{0, 0}};
    std::map<std::pair<int, int>, int> edge_index;
    std::vector<int32_t> surfedges;
    std::vector<int> face_firstedge(faces.size());
    for (size_t f = 0; f < faces.size(); f++) {
        face_firstedge[f] = (int)surfedges.size();
        std::vector<int> vi;
        for (const auto &p : faces[f].verts) {
            auto it = vertex_index.find(p);
            if (it == vertex_index.end()) {
                vertexes.push_back(p);
                it = vertex_index.emplace(p, (int)vertexes.size() - 1).first;
            }
            vi.push_back(it->second);
        }
        for (size_t i = 0; i < vi.size(); i++) {
            int a = vi[i], b = vi[(i + 1) % vi.size()];
            // Faces run clockwise, so two neighbours pass their common edge in opposite
            // directions. If one face made edge 3 from vertex 5 to 6, the next one goes from 6 to
            // 5 and stores -3.
            auto it = edge_index.find({b, a});
            if (it != edge_index.end()) {
                surfedges.push_back(-it->second);
                edge_index.erase(it);   // an edge is shared by two faces at most
                continue;
            }
            edges.push_back({a, b});
            edge_index[{a, b}] = (int)edges.size() - 1;
            surfedges.push_back((int)edges.size() - 1);
        }
    }
    if (vertexes.size() > 65535) throw std::runtime_error("bsp_writer: too many vertexes");

    // ---- light samples ----
    const std::vector<light_t> lights = map.baked_light ? EntityLights(map.entities) : std::vector<light_t>{};
    // Both are filled in step, three bytes in `rgb` for each one in `mono`. The version only
    // decides which is written as the lump and which one the face offsets count in.
    std::vector<uint8_t> mono, rgb;
    std::vector<int> face_light(faces.size(), -1);
    for (size_t f = 0; f < faces.size(); f++) {
        if (!map.lighting || faces[f].special) continue;
        const texinfo_key_t &ti = texinfos[faces[f].texinfo];
        int size[2];
        for (int j = 0; j < 2; j++) {
            // the same sums the loader makes, in double from the stored floats
            const double *vec = TEX_AXES[ti.pair][j];
            double lo = 1e30, hi = -1e30;
            for (const auto &p : faces[f].verts) {
                double v = (double)p[0] * vec[0] + (double)p[1] * vec[1] + (double)p[2] * vec[2] + 0.0;
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
            // One sample stands at every multiple of 16 from below the low end to above the high
            // end. Extents 5 to 40 give 0 and 3, thus 4 samples. BakeFace assumes exactly this
            // count and start.
            int bmin = (int)std::floor(lo / 16), bmax = (int)std::ceil(hi / 16);
            size[j] = (bmax - bmin) + 1;
        }
        int samples = size[0] * size[1];
        face_light[f] = version == 30 ? (int)rgb.size() : (int)mono.size();
        if (map.baked_light) {
            std::vector<uint8_t> levels = BakeFace(map, models[0].hull0, lights, planes[faces[f].plane], faces[f].side,
                                                   TEX_AXES[ti.pair], faces[f].verts, size, faces[f].styles);
            for (uint8_t v : levels) {
                mono.push_back(v);
                for (int c = 0; c < 3; c++) rgb.push_back(v);
            }
            continue;
        }
        for (int s = 0; s < samples; s++) {
            mono.push_back((uint8_t)faces[f].light);
            for (int c = 0; c < 3; c++) rgb.push_back(faces[f].color[c]);
        }
    }

    // ---- marksurfaces and leaf records ----
    std::vector<std::vector<int>> leaf_faces(num_leafs);
    // Each face is listed only in the leaf it was made to be seen from. Leaf 0 is solid, never a
    // viewer, and so has an empty list.
    for (size_t f = 0; f < faces.size(); f++) leaf_faces[faces[f].leaf].push_back((int)f);
    std::vector<int> marksurfaces;
    std::vector<int> leaf_firstmark(num_leafs, 0);
    for (int l = 0; l < num_leafs; l++) {
        leaf_firstmark[l] = (int)marksurfaces.size();
        for (int f : leaf_faces[l]) marksurfaces.push_back(f);
    }
    CheckShort((long)marksurfaces.size(), "marksurfaces");

    // ---- visibility of the world's leaves: everything joined by open space ----
    int world_visleafs = models[0].visleafs;
    std::vector<uint8_t> visdata;
    std::vector<int> leaf_visofs(num_leafs, -1);
    if (map.visibility && world_visleafs > 0) {
        int row_bytes = (world_visleafs + 7) / 8;
        std::map<std::vector<uint8_t>, int> rows;
        // Leaf l owns bit l - 1, since leaf 0 has none: leaf 10 is bit 1 of byte 1. All leaves of
        // a joined set produce the same row, which is stored once and shared through `rows`.
        // Leaves without a row keep -1.
        for (int l = 1; l <= world_visleafs; l++) {
            std::vector<uint8_t> row(row_bytes, 0);
            int set = FindSet(leaf_set, l);
            for (int j = 1; j <= world_visleafs; j++)
                if (FindSet(leaf_set, j) == set) row[(j - 1) >> 3] |= (uint8_t)(1 << ((j - 1) & 7));
            std::vector<uint8_t> packed = CompressVisRow(row);
            auto it = rows.find(packed);
            if (it == rows.end()) {
                it = rows.emplace(packed, (int)visdata.size()).first;
                visdata.insert(visdata.end(), packed.begin(), packed.end());
            }
            leaf_visofs[l] = it->second;
        }
    }

    // ---- models' face ranges ----
    for (size_t m = 0; m < models.size(); m++) {
        int first = -1, count = 0;
        for (size_t f = 0; f < faces.size(); f++)
            if (faces[f].model == (int)m) {
                if (first < 0) first = (int)f;
                count++;
            }
        models[m].firstface = first < 0 ? 0 : first;
        models[m].numfaces = count;
    }

    // ---- write the lumps ----
    writer_t lumps[BSPW_NUM_LUMPS];
    {
        writer_t &w = lumps[BSPW_LUMP_ENTITIES];
        w.Bytes(map.entities.data(), map.entities.size());
        // Readers take the entity text as a C string, so it needs the closing zero.
        w.Byte(0);
    }
    {
        writer_t &w = lumps[BSPW_LUMP_TEXTURES];
        w.Int((int)textures.size());
        std::vector<writer_t> blobs(textures.size());
        for (size_t t = 0; t < textures.size(); t++) {
            const bspw_texture_t &tx = textures[t];
            writer_t &b = blobs[t];
            char name[16] = {0};
            std::strncpy(name, tx.name.c_str(), 15);
            b.Bytes(name, 16);
            b.Int(tx.width);
            b.Int(tx.height);
            long w0 = (long)tx.width * tx.height;
            // Such a texture is only a name and a size; mip offsets of 0 say that the pixels are
            // not in the map.
            if (!tx.in_map || tx.width <= 0 || tx.height <= 0) {
                for (int i = 0; i < 4; i++) b.Int(0);
                continue;
            }
            // The header is 16 bytes of name, 8 of size and 16 of offsets. For a 16 by 16 texture
            // the four levels then start at 40, 296, 360 and 376.
            long offset = 40;
            for (int k = 0; k < 4; k++) {
                b.Int((int32_t)offset);
                offset += (long)(tx.width >> k) * (tx.height >> k);
            }
            for (int k = 0; k < 4; k++)
                for (int y = 0; y < (tx.height >> k); y++)
                    for (int x = 0; x < (tx.width >> k); x++) {
                        // Smaller levels take every second, fourth or eighth pixel of the full
                        // image without averaging. If the pixel array does not match the size, the
                        // fill colour is used throughout.
                        long i = (long)(y << k) * tx.width + (x << k);
                        b.Byte(i < (long)tx.pixels.size() && (long)tx.pixels.size() == w0 ? tx.pixels[i] : tx.fill);
                    }
            if (version == 30) {
                // Version 30 textures carry their own colours after the last level: a count, then
                // 256 triples. Without a full palette, entry n is the grey n, n, n.
                b.Short(256);
                for (int i = 0; i < 768; i++)
                    b.Byte(tx.palette.size() == 768 ? tx.palette[i] : i / 3);
                b.Align();
            }
        }
        size_t offset = 4 + 4 * textures.size();
        for (writer_t &b : blobs) {
            w.Int((int32_t)offset);
            // Rounds up just as Align pads below, so the directory and the real positions agree.
            offset += (b.out.size() + 3) & ~(size_t)3;
        }
        for (writer_t &b : blobs) {
            w.Bytes(b.out.data(), b.out.size());
            w.Align();
        }
    }
    for (const auto &p : vertexes)
        for (int i = 0; i < 3; i++) lumps[BSPW_LUMP_VERTEXES].Float(p[i]);
    lumps[BSPW_LUMP_VISIBILITY].Bytes(visdata.data(), visdata.size());
    for (size_t m = 0; m < models.size(); m++) {
        const model_out_t &mo = models[m];
        // node face ranges
        for (size_t n = 0; n < mo.hull0.nodes.size(); n++) {
            const tnode_t &tn = mo.hull0.nodes[n];
            int global = mo.node_base + (int)n;
            writer_t &w = lumps[BSPW_LUMP_NODES];
            w.Int(find_plane(tn.plane));
            for (int s = 0; s < 2; s++) {
                int c = tn.child[s];
                // A leaf child is -1 minus the global leaf number: leaf 3 becomes -4, and every
                // solid leaf becomes -1.
                w.Short(c >= 0 ? mo.node_base + c : -1 - mo.leaf_map[-1 - c]);
            }
            // Regions of a submodel reach out to the limits of all space, so the box is cut back
            // to the model's bounds before rounding.
            for (int a = 0; a < 3; a++) w.Short(ClampShort(std::max(tn.lo[a], mo.mins[a]), false));
            for (int a = 0; a < 3; a++) w.Short(ClampShort(std::min(tn.hi[a], mo.maxs[a]), true));
            int first = 0, count = 0;
            // Counting is enough to describe the range because the faces were sorted by node.
            for (size_t f = 0; f < faces.size(); f++)
                if (faces[f].node == global) {
                    if (count == 0) first = (int)f;
                    count++;
                }
            if (count > 65535) throw std::runtime_error("bsp_writer: too many faces on one node");
            w.Short(first);
            w.Short(count);
        }
    }
    for (const texinfo_key_t &ti : texinfos) {
        writer_t &w = lumps[BSPW_LUMP_TEXINFO];
        for (int j = 0; j < 2; j++) {
            for (int i = 0; i < 3; i++) w.Float((float)TEX_AXES[ti.pair][j][i]);
            w.Float(0);
        }
        w.Int(ti.texture);
        w.Int(ti.special ? 1 : 0);
    }
    for (size_t f = 0; f < faces.size(); f++) {
        writer_t &w = lumps[BSPW_LUMP_FACES];
        w.Short(faces[f].plane);
        w.Short(faces[f].side);
        w.Int(face_firstedge[f]);
        w.Short((int)faces[f].verts.size());
        w.Short(faces[f].texinfo);
        if (map.baked_light) {
            // BakeFace has set unused slots to 255. Without baking, the face has the one style of
            // its box and the other three slots are marked unused.
            for (uint8_t st : faces[f].styles) w.Byte(st);
        } else {
            w.Byte(faces[f].style);
            w.Byte(255);
            w.Byte(255);
            w.Byte(255);
        }
        w.Int(face_light[f]);
    }
    if (version == 30) lumps[BSPW_LUMP_LIGHTING].Bytes(rgb.data(), rgb.size());
    else lumps[BSPW_LUMP_LIGHTING].Bytes(mono.data(), mono.size());
    for (const clipout_t &c : clipnodes) {
        writer_t &w = lumps[BSPW_LUMP_CLIPNODES];
        w.Int(find_plane(c.plane));
        w.Short(c.child[0]);
        w.Short(c.child[1]);
    }
    // last: nodes and clip nodes above may have added planes
    for (const wplane_t &p : planes) {
        writer_t &w = lumps[BSPW_LUMP_PLANES];
        for (int i = 0; i < 3; i++) w.Float((float)p.n[i]);
        w.Float((float)p.d);
        // Types 0 to 2 are exact axial planes. A slope gets 3 to 5 after the largest component of
        // its normal, so (-0.6, 0, 0.8) is type 5.
        int type = p.axis;
        if (type < 0) {
            type = 3;
            if (std::fabs(p.n[1]) > std::fabs(p.n[type - 3]) ) type = 4;
            if (std::fabs(p.n[2]) > std::fabs(p.n[type - 3])) type = 5;
        }
        w.Int(type);
    }
    {
        writer_t &w = lumps[BSPW_LUMP_LEAFS];
        // leaf 0: the solid leaf shared by every model
        w.Int(BSPW_SOLID);
        w.Int(-1);
        for (int i = 0; i < 6; i++) w.Short(0);
        w.Short(0);
        w.Short(0);
        for (int i = 0; i < 4; i++) w.Byte(0);
        for (const model_out_t &mo : models)
            for (size_t l = 0; l < mo.hull0.leaves.size(); l++) {
                const tleaf_t &leaf = mo.hull0.leaves[l];
                // Must skip the same leaves in the same order as the numbering loop, or the
                // records would no longer match `leaf_map`.
                if (leaf.contents == BSPW_SOLID) continue;
                int g = mo.leaf_map[l];
                w.Int(leaf.contents);
                w.Int(leaf_visofs[g]);
                region_t r = leaf.region;
                RegionVertices(&r);
                for (int a = 0; a < 3; a++) w.Short(ClampShort(std::max(r.tlo[a], mo.mins[a]), false));
                for (int a = 0; a < 3; a++) w.Short(ClampShort(std::min(r.thi[a], mo.maxs[a]), true));
                w.Short(leaf_firstmark[g]);
                w.Short((int)leaf_faces[g].size());
                for (int i = 0; i < 4; i++) w.Byte(0);
            }
    }
    for (int f : marksurfaces) lumps[BSPW_LUMP_MARKSURFACES].Short(f);
    for (const auto &e : edges) {
        lumps[BSPW_LUMP_EDGES].Short(e[0]);
        lumps[BSPW_LUMP_EDGES].Short(e[1]);
    }
    for (int32_t s : surfedges) lumps[BSPW_LUMP_SURFEDGES].Int(s);
    for (const model_out_t &mo : models) {
        writer_t &w = lumps[BSPW_LUMP_MODELS];
        for (int a = 0; a < 3; a++) w.Float((float)mo.mins[a]);
        for (int a = 0; a < 3; a++) w.Float((float)mo.maxs[a]);
        for (int a = 0; a < 3; a++) w.Float(0);
        for (int h = 0; h < 4; h++) w.Int(mo.heads[h]);
        w.Int(mo.visleafs);
        w.Int(mo.firstface);
        w.Int(mo.numfaces);
    }

    bspw_output_t result;
    writer_t file;
    file.Int(version);
    size_t offset = 4 + 8 * BSPW_NUM_LUMPS;
    for (int i = 0; i < BSPW_NUM_LUMPS; i++) {
        file.Int((int32_t)offset);
        file.Int((int32_t)lumps[i].out.size());
        // Lump starts are rounded to multiples of four while the stored lengths stay exact; the
        // padding comes from Align in the loop below.
        offset += (lumps[i].out.size() + 3) & ~(size_t)3;
    }
    for (int i = 0; i < BSPW_NUM_LUMPS; i++) {
        file.Bytes(lumps[i].out.data(), lumps[i].out.size());
        file.Align();
    }
    result.bsp = std::move(file.out);
    // The lighting lump of version 29 has one byte per sample, so the coloured samples go into a
    // separate buffer. The sample at byte n of the lump has its colour at 8 + 3 * n here.
    if (version == 29) {
        writer_t lit;
        lit.Bytes("ZLIT", 4);
        lit.Int(1);
        lit.Bytes(rgb.data(), rgb.size());
        result.lit = std::move(lit.out);
    }
    result.num_leafs = num_leafs;
    result.num_nodes = node_total;
    result.num_clipnodes = (int)clipnodes.size();
    result.num_faces = (int)faces.size();
    result.world_visleafs = world_visleafs;
    return result;
}

// Returns the map bytes alone; the separate coloured light of version 29 is dropped. Throws in the
// same cases as BspW_Compile.
std::vector<uint8_t> BspW_Write(const bspw_map_t &map, int version) {
    return BspW_Compile(map, version).bsp;
}

bool BspW_WriteFile(const std::string &path, const std::vector<uint8_t> &bytes) { return Kit_SaveFile(path, bytes); }

// Builds the value from single bytes, so the offset need not be aligned. Too near the end it
// returns 0, which callers cannot tell from a stored 0.
int32_t BspW_GetInt(const std::vector<uint8_t> &b, size_t offset) {
    if (offset + 4 > b.size()) return 0;
    return (int32_t)((uint32_t)b[offset] | ((uint32_t)b[offset + 1] << 8) | ((uint32_t)b[offset + 2] << 16) |
                     ((uint32_t)b[offset + 3] << 24));
}

// A write that would pass the end is ignored, and the buffer never grows.
void BspW_SetInt(std::vector<uint8_t> *b, size_t offset, int32_t value) {
    if (offset + 4 > b->size()) return;
    for (int i = 0; i < 4; i++) (*b)[offset + i] = (uint8_t)((uint32_t)value >> (8 * i));
}

// The header is the version followed by an offset and a length per lump, so lump 2 has them at
// bytes 20 and 24.
void BspW_LumpRange(const std::vector<uint8_t> &b, int lump, int32_t *offset, int32_t *length) {
    *offset = BspW_GetInt(b, 4 + 8 * lump);
    *length = BspW_GetInt(b, 8 + 8 * lump);
}

// Only the header entry changes; the lump's data is neither moved nor checked.
void BspW_SetLumpRange(std::vector<uint8_t> *b, int lump, int32_t offset, int32_t length) {
    BspW_SetInt(b, 4 + 8 * lump, offset);
    BspW_SetInt(b, 8 + 8 * lump, length);
}

namespace {
// The lump offsets of the texture records that fit the texture lump.
std::vector<size_t> TextureRecords(const std::vector<uint8_t> &b) {
    std::vector<size_t> records;
    int32_t ofs, len;
    BspW_LumpRange(b, BSPW_LUMP_TEXTURES, &ofs, &len);
    // The lump must lie inside the file before anything in it is read. After this, readers only
    // have to compare against the lump's length.
    if (ofs < 0 || len < 4 || (size_t)ofs + (size_t)len > b.size()) return records;
    const int32_t count = BspW_GetInt(b, (size_t)ofs);
    for (int32_t i = 0; i >= 0 && i < count && 4 + 4 * (int64_t)i + 4 <= len; i++) {
        const int32_t at = BspW_GetInt(b, (size_t)ofs + 4 + 4 * (size_t)i);
        // The full 40 byte header has to fit. Records that fail are left out, so a position in the
        // result is not always the texture's number.
        if (at >= 0 && (int64_t)at + 40 <= len) records.push_back((size_t)at);
    }
    return records;
}

// A name may fill all 16 bytes without a closing zero, hence the bounded length. The caller must
// pass a start with 16 bytes behind it, which TextureRecords ensures.
std::string RecordName(const std::vector<uint8_t> &b, size_t base) {
    return std::string((const char *)&b[base], strnlen((const char *)&b[base], 16));
}
}   // namespace

std::vector<std::string> BspW_TextureNames(const std::vector<uint8_t> &b) {
    int32_t ofs, len;
    BspW_LumpRange(b, BSPW_LUMP_TEXTURES, &ofs, &len);
    std::vector<std::string> names;
    for (size_t at : TextureRecords(b)) names.push_back(RecordName(b, (size_t)ofs + at));
    return names;
}

bool BspW_ReadTexture(const std::vector<uint8_t> &b, const std::string &name, int *width, int *height,
                      std::vector<uint8_t> *pixels) {
    int32_t ofs, len;
    BspW_LumpRange(b, BSPW_LUMP_TEXTURES, &ofs, &len);
    for (size_t rec : TextureRecords(b)) {
        const int32_t at = (int32_t)rec;
        const size_t base = (size_t)ofs + rec;
        if (RecordName(b, base) != name) continue;
        const int32_t w = BspW_GetInt(b, base + 16), h = BspW_GetInt(b, base + 20), mip = BspW_GetInt(b, base + 24);
        // The first texture of that name decides. One stored without pixels has a mip offset of 0
        // and fails here too, and on failure the outputs keep their old values. The sum is made in
        // 64 bits so that it cannot wrap before the comparison.
        if (w <= 0 || h <= 0 || w > 4096 || h > 4096 || mip <= 0 || (int64_t)at + mip + (int64_t)w * h > len) return false;
        *width = w;
        *height = h;
        pixels->assign(b.begin() + (long)(base + (size_t)mip), b.begin() + (long)(base + (size_t)mip + (size_t)w * h));
        return true;
    }
    return false;
}

// ---- ready shapes ----

namespace {
const char *PLAYER_START = "{\n\"classname\" \"info_player_start\"\n\"origin\" \"0 0 24\"\n}\n";

// The base of most shapes: one room with its floor at z = 0. Callers add their boxes afterwards,
// which works because later boxes win over the room.
bspw_map_t RoomWithStart() {
    bspw_map_t map;
    map.entities += PLAYER_START;
    BspW_AddBox(&map, {-256, -256, 0}, {256, 256, 256}, BSPW_EMPTY);
    return map;
}
}   // namespace

bspw_map_t BspW_RoomMap() { return RoomWithStart(); }

bspw_map_t BspW_PillarMap() {
    bspw_map_t map = RoomWithStart();
    BspW_AddBox(&map, {64, -32, 0}, {128, 32, 256}, BSPW_SOLID, "pillar");
    return map;
}

bspw_map_t BspW_StepsMap() {
    bspw_map_t map = RoomWithStart();
    // The blocks are 18 and 19 high, one unit apart. Both reach the wall at x = 256 and leave a
    // lane 128 wide between them.
    BspW_AddBox(&map, {64, -256, 0}, {256, -64, 18}, BSPW_SOLID, "step");
    BspW_AddBox(&map, {64, 64, 0}, {256, 256, 19}, BSPW_SOLID, "step");
    return map;
}

bspw_map_t BspW_LedgeMap() {
    bspw_map_t map = RoomWithStart();
    BspW_AddBox(&map, {128, -256, 0}, {256, 256, 64}, BSPW_SOLID, "ledge");
    return map;
}

bspw_map_t BspW_WaterMap() {
    bspw_map_t map = RoomWithStart();
    // The pool lies below the floor, so the box carves its space out of the solid background and
    // lowers the world's bounds. Its surface is level with the floor.
    BspW_AddBox(&map, {-256, -128, -64}, {-64, 128, 0}, BSPW_WATER, "*water");
    return map;
}

bspw_map_t BspW_TwoRoomsMap() {
    bspw_map_t map;
    map.entities += "{\n\"classname\" \"info_player_start\"\n\"origin\" \"-320 0 24\"\n}\n"
                    "{\n\"classname\" \"info_player_deathmatch\"\n\"origin\" \"320 0 24\"\n}\n";
    // The rooms are 256 apart with solid between them, so their leaves are never joined and
    // neither room sees the other in the visibility rows.
    BspW_AddBox(&map, {-512, -128, 0}, {-128, 128, 128}, BSPW_EMPTY);
    BspW_AddBox(&map, {128, -128, 0}, {512, 128, 128}, BSPW_EMPTY);
    return map;
}

bspw_map_t BspW_DoorMap() {
    bspw_map_t map;
    map.entities += "{\n\"classname\" \"info_player_start\"\n\"origin\" \"-256 0 24\"\n}\n"
                    "{\n\"classname\" \"func_door\"\n\"model\" \"*1\"\n\"angle\" \"-1\"\n}\n"
                    "{\n\"classname\" \"func_rotating\"\n\"model\" \"*2\"\n\"origin\" \"-256 0 64\"\n}\n";
    BspW_AddBox(&map, {-512, -128, 0}, {-16, 128, 128}, BSPW_EMPTY);
    BspW_AddBox(&map, {16, -128, 0}, {512, 128, 128}, BSPW_EMPTY);
    // This opening joins the two rooms through the 32 thick wall. The door added next is 16 thick
    // and stands in its middle, with 8 free on each side.
    BspW_AddBox(&map, {-16, -32, 0}, {16, 32, 96}, BSPW_EMPTY, "frame");
    BspW_AddSubmodel(&map);
    BspW_AddBox(&map, {-8, -32, 0}, {8, 32, 96}, BSPW_SOLID, "door");
    BspW_AddSubmodel(&map);
    // Belongs to the second submodel, "*2". It is built around 0 0 0, and the origin of its entity
    // places it in the left room.
    BspW_AddBox(&map, {-32, -4, -4}, {32, 4, 4}, BSPW_SOLID, "bar");
    return map;
}

bspw_map_t BspW_SlopeMap() {
    bspw_map_t map = RoomWithStart();
    // With distance 0 the solid part is where 0.8 * z <= 0.6 * x, so the ramp rises from z = 0 at
    // x = 0 to z = 96 at x = 128, exactly the top of its box.
    BspW_AddWedge(&map, {0, -256, 0}, {128, 256, 96}, {-0.6f, 0, 0.8f}, 0, BSPW_SOLID, "ramp");
    return map;
}

bspw_map_t BspW_GridMap(int n) {
    bspw_map_t map;
    map.entities += "{\n\"classname\" \"info_player_start\"\n\"origin\" \"128 128 24\"\n}\n";
    for (int y = 0; y < n; y++)
        for (int x = 0; x < n; x++) {
            // Rooms 256 wide repeat every 288 units, which leaves walls of 32 and no openings, so
            // each room is its own visibility set. With n below 1 no box is added and BspW_Compile
            // refuses the map.
            float x0 = x * 288.0f, y0 = y * 288.0f;
            BspW_AddBox(&map, {x0, y0, 0}, {x0 + 256, y0 + 256, 128}, BSPW_EMPTY);
        }
    return map;
}
