// The thumbnails the window shows of a gallery's photos: made from the gallery's own small
// copies where they are there, else by a reduced decode of the photo, on worker threads, the
// newest asked for first; kept in memory within a budget, the least recently used going first.
#pragma once

#include <QCache>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>
#include <QThreadPool>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>

#include "gallery/copies/renditions.h"
#include "gallery/store/copy_record.h"

namespace lumetry {

// Where a photo's thumbnail comes from.
struct ThumbnailSource {
  QString key;          // what it is kept by: the photo's full path
  std::string photo;    // the photo's full path
  std::string gallery;  // the folder of its copies and of the record that knows them
  std::string name;     // the photo's name there
};

// A thumbnail as it was made: upright, turned as its copy was (a photo decoded anew is not).
struct Thumbnail {
  QImage image;  // null when neither the copy nor the photo could be read
  Turn turned = Turn::kNone;
};

// `image` turned as `shown` asks of a thumbnail made turned `made`.
QImage TurnedImage(const QImage& image, Turn made, Turn shown);

// The picture of `source`, its longer side at most `side`: its copy of `kind` where that is
// there, else the photo reduced as it is decoded; `records` knows which way each copy was turned.
class CopyRecords;
Thumbnail MakePicture(const ThumbnailSource& source, CopyKind kind, int side, CopyRecords& records,
                      std::stop_token stop);

// The records of copies of the galleries whose thumbnails are made, each read once, from any
// thread.
class CopyRecords {
 public:
  // Which way the copy `kind` of `name` in `gallery`, whose stamp is `copy`, was turned.
  Turn TurnOf(const std::string& gallery, CopyKind kind, const std::string& name,
              const FileStamp& copy);
  void Clear();

 private:
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<const CopyRecord>> records_;
};

class ThumbnailCache : public QObject {
  Q_OBJECT

 public:
  static constexpr qint64 kDefaultBudget = qint64{100} << 20;

  // Thumbnails of at most `side` pixels a side, within `budget` bytes of pixels.
  explicit ThumbnailCache(int side, qint64 budget = kDefaultBudget, QObject* parent = nullptr);
  // Stops the loads under way and waits for them.
  ~ThumbnailCache() override;

  int side() const { return side_; }
  // The thumbnail kept for `key`; null when it is not in memory.
  const Thumbnail* Find(const QString& key) const { return cache_.object(key); }
  // Makes the thumbnail of `source` on a worker unless it is kept or on its way; ready() says
  // when it is there. The newest asked for is made first, and only the latest few hundred asked
  // for are made at all: a list scrolled fast asks again for what comes into view.
  void Request(const ThumbnailSource& source);
  // The photo's copy was made anew: its thumbnail is made again when next asked for.
  void Forget(const QString& key);
  // The gallery's copies changed: their records are read again.
  void ForgetRecords() { records_.Clear(); }
  // Drops every thumbnail and every load not yet started.
  void Clear();

  qint64 bytes() const { return cache_.totalCost(); }
  qint64 budget() const { return cache_.maxCost(); }
  int waiting() const { return static_cast<int>(pending_.size()); }

 signals:
  void ready(const QString& key);

 private:
  void Work();
  void Take(const QString& key, int generation, const Thumbnail& thumbnail);

  const int side_;
  QCache<QString, Thumbnail> cache_;
  QSet<QString> pending_;  // asked for and not there yet
  int generation_ = 0;     // of what Clear() left

  // Shared with the workers, under mutex_.
  std::mutex mutex_;
  std::deque<std::pair<ThumbnailSource, int>> queue_;  // with the generation it was asked in
  int working_ = 0;
  int maxWorkers_;
  std::stop_source stop_;
  CopyRecords records_;
  QThreadPool pool_;
};

}  // namespace lumetry
