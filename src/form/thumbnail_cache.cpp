/*
 * Makes thumbnails on a thread pool and keeps them in a cache limited by bytes. Request queues a
 * source, Work takes the newest one on a worker and has MakePicture decode it, and a queued call
 * hands the result to Take on the object's own thread, which stores it and emits ready. The cache
 * and the pending keys have no lock and belong to that thread; the queue and the count of workers
 * are shared under the mutex. A generation number tells loads asked for before a Clear from later
 * ones.
 */
#include "form/thumbnail_cache.h"

#include <QMetaObject>
#include <QThread>
#include <QTransform>
#include <algorithm>

#include "base/files.h"
#include "imaging/image.h"

namespace lumetry {
namespace {

// The loads asked for and not started that are kept: about the thumbnails of two screens.
constexpr std::size_t kMaxQueued = 400;

int QuarterTurns(Turn turn) {
  switch (turn) {
    case Turn::kLeft:
      return -1;
    case Turn::kRight:
      return 1;
    default:
      return 0;
  }
}

QImage ToQImage(const imaging::Image& image) {
  const QImage::Format format =
      image.channels == 1 ? QImage::Format_Grayscale8 : QImage::Format_RGB888;
  // This QImage only borrows the pixels, so copy() is needed for it to outlive `image`.
  return QImage(image.pixels.data(), image.width, image.height,
                static_cast<qsizetype>(image.rowBytes()), format)
      .copy();
}

}  // namespace

QImage TurnedImage(const QImage& image, Turn made, Turn shown) {
  // The sum keeps the count in 0 to 3: made right and shown unturned is -1, which becomes 3, so
  // 270 degrees; made left and shown right is 2.
  const int turns = ((QuarterTurns(shown) - QuarterTurns(made)) % 4 + 4) % 4;
  if (turns == 0 || image.isNull()) return image;
  return image.transformed(QTransform().rotate(90.0 * turns));
}

Turn CopyRecords::TurnOf(const std::string& gallery, CopyKind kind, const std::string& name,
                         const FileStamp& copy) {
  std::shared_ptr<const CopyRecord> record;
  {
    // The record is read under the lock, so two workers never read the same one at once. The
    // shared pointer keeps it alive for the lookup below even if Clear() drops it meanwhile.
    std::lock_guard lock(mutex_);
    auto& kept = records_[gallery];
    if (!kept) kept = std::make_shared<const CopyRecord>(ReadCopyRecord(gallery).record);
    record = kept;
  }
  // A copy the record does not know is somebody else's: taken as made from the photo unturned.
  const CopyEntry* entry = record->Find(kind, name, copy);
  return entry ? entry->shape.turn : Turn::kNone;
}

void CopyRecords::Clear() {
  std::lock_guard lock(mutex_);
  records_.clear();
}

Thumbnail MakePicture(const ThumbnailSource& source, CopyKind kind, int side, CopyRecords& records,
                      std::stop_token stop) {
  imaging::LoadOptions options;
  options.stop = stop;
  const auto fit = [side](int width, int height) {
    // A picture that fits already is not enlarged, and no side falls below one pixel.
    if (std::max(width, height) <= side) return std::pair(std::max(width, 1), std::max(height, 1));
    return CopySize(static_cast<unsigned>(std::max(width, 1)),
                    static_cast<unsigned>(std::max(height, 1)), static_cast<unsigned>(side));
  };
  const std::string copy = CopyPath(source.gallery, kind, source.name);
  // A copy that is missing or cannot be decoded falls through to the photo.
  if (const auto stamp = StampOf(copy)) {
    if (auto image = imaging::LoadImageResampled(copy, options, fit)) {
      return {ToQImage(*image), records.TurnOf(source.gallery, kind, source.name, *stamp)};
    }
  }
  auto image = imaging::LoadImageResampled(source.photo, options, fit);
  if (!image) return {};
  return {ToQImage(*image), Turn::kNone};
}

ThumbnailCache::ThumbnailCache(int side, qint64 budget, QObject* parent)
    : QObject(parent),
      side_(side),
      cache_(budget),
      maxWorkers_(std::max(2, QThread::idealThreadCount() - 1)) {
  pool_.setMaxThreadCount(maxWorkers_);
}

// The workers use the members, so they have to end before those go: the queue is emptied, the
// running loads are told to stop, then the pool is waited for.
ThumbnailCache::~ThumbnailCache() {
  {
    std::lock_guard lock(mutex_);
    queue_.clear();
  }
  stop_.request_stop();
  pool_.waitForDone();
}

void ThumbnailCache::Request(const ThumbnailSource& source) {
  if (cache_.contains(source.key) || pending_.contains(source.key)) return;
  pending_.insert(source.key);
  std::lock_guard lock(mutex_);
  queue_.emplace_back(source, generation_);
  while (queue_.size() > kMaxQueued) {
    // The oldest load gives way, and its key leaves the pending ones so that it can be asked for
    // again.
    pending_.remove(queue_.front().first.key);
    queue_.pop_front();
  }
  if (working_ < maxWorkers_) {
    // Counted here and not in Work, so requests made before the thread gets going do not start too
    // many workers.
    ++working_;
    pool_.start([this] { Work(); });
  }
}

void ThumbnailCache::Work() {
  const std::stop_token stop = stop_.get_token();
  for (;;) {
    std::pair<ThumbnailSource, int> next;
    {
      std::lock_guard lock(mutex_);
      // The worker signs off under the lock that Request queues under, so no load is left in the
      // queue without a worker to take it.
      if (queue_.empty() || stop.stop_requested()) {
        --working_;
        return;
      }
      next = std::move(queue_.back());
      queue_.pop_back();
    }
    Thumbnail made = MakePicture(next.first, CopyKind::kSmall, side_, records_, stop);
    if (stop.stop_requested()) continue;
    QMetaObject::invokeMethod(
        this,
        [this, key = next.first.key, generation = next.second, made = std::move(made)] {
          Take(key, generation, made);
        },
        Qt::QueuedConnection);
  }
}

void ThumbnailCache::Take(const QString& key, int generation, const Thumbnail& thumbnail) {
  // A result from before a Clear, or whose key is no longer pending, is dropped.
  if (generation != generation_ || !pending_.remove(key)) return;
  // What a thumbnail costs is its pixels; one that could not be made costs next to nothing and
  // is not asked for again.
  const qint64 cost = std::max<qint64>(thumbnail.image.sizeInBytes(), 64);
  // The cache owns the new object and deletes it when it makes room.
  cache_.insert(key, new Thumbnail(thumbnail), cost);
  emit ready(key);
}

void ThumbnailCache::Forget(const QString& key) {
  cache_.remove(key);
  pending_.remove(key);
}

void ThumbnailCache::Clear() {
  {
    std::lock_guard lock(mutex_);
    queue_.clear();
    // Loads already running cannot be taken back; the new number makes Take drop what they bring.
    ++generation_;
  }
  pending_.clear();
  cache_.clear();
}

}  // namespace lumetry
