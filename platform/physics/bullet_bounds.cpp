// Bullet back end: the candidates of overlaps in an axis-aligned box, from the
// broad phase alone.
#include "platform/physics/bullet_world.h"

namespace platform::bullet {
namespace {

// The candidates of overlaps in a box: colliders whose proxy's box touches it.
// An overlap query keeps only such candidates for its narrow phase (see
// the overlap queries in bullet_queries.cpp), so these hold whatever a query
// inside the box finds.
struct BoundsCollector : btBroadphaseAabbCallback {
    BoundsCollector(const btVector3& lo, const btVector3& hi, const QueryFilter& f, std::vector<Collider*>& out)
        : min(lo), max(hi), filter(f), found(out) {}
    bool process(const btBroadphaseProxy* proxy) override {
        ColliderRecord* r = QueryRecord(proxy, filter);
        if (r && TestAabbAgainstAabb2(min, max, proxy->m_aabbMin, proxy->m_aabbMax)) found.push_back(r->collider);
        return true;
    }
    btVector3 min, max;
    QueryFilter filter;
    std::vector<Collider*>& found;
};

}  // namespace

void BulletWorld::OverlapBounds(const glm::vec3& min, const glm::vec3& max, const QueryFilter& filter,
                                std::vector<Collider*>& out) {
    BoundsCollector collector(ToBt(min), ToBt(max), filter, out);
    broadphase.aabbTest(collector.min, collector.max, collector);
}

}  // namespace platform::bullet
