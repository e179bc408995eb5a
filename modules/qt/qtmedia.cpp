// The media backend on Qt Multimedia: a QMediaPlayer with an audio output and, for video, a
// QVideoWidget; the end of the media and errors are kept for the player's timer to take.
#include "modules/qt/qtmedia.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QUrl>
#include <QVideoWidget>
#include <QWidget>

#include <algorithm>
#include <utility>

namespace {

class QTMEDIA final : public MEDIABACKEND {
 public:
  explicit QTMEDIA(QWidget* videoparent) {
    player.setAudioOutput(&audio);
    if (videoparent) {
      video = new QVideoWidget(videoparent);  // owned by its parent
      video->setGeometry(videoparent->rect());
      video->show();
      player.setVideoOutput(video);
    }
    QObject::connect(&player, &QMediaPlayer::mediaStatusChanged, [this](QMediaPlayer::MediaStatus s) {
      if (s == QMediaPlayer::EndOfMedia) event = 1;
      if (s == QMediaPlayer::InvalidMedia) event = 2;
    });
    QObject::connect(&player, &QMediaPlayer::errorOccurred, [this](QMediaPlayer::Error, const QString&) { event = 2; });
  }
  bool open(const std::string& path) override {
    event = 0;
    player.setSource(QUrl::fromLocalFile(QString::fromLocal8Bit(path.c_str())));
    return player.error() == QMediaPlayer::NoError;
  }
  void close() override {
    player.stop();
    player.setSource(QUrl());
  }
  void play(uint32_t fromms) override {
    player.setPosition(qint64(fromms));
    player.play();
  }
  void stop() override { player.stop(); }
  uint32_t position() override { return uint32_t(std::max<qint64>(player.position(), 0)); }
  int takeevent() override { return std::exchange(event, 0); }

 private:
  QMediaPlayer player;
  QAudioOutput audio;
  QVideoWidget* video = nullptr;
  int event = 0;
};

}  // namespace

std::unique_ptr<MEDIABACKEND> qtmedianew(QWidget* videoparent) { return std::make_unique<QTMEDIA>(videoparent); }
