// The media backend on Qt Multimedia (libkstqtmedia.so): a QMediaPlayer with an audio output
// and, for video, a QVideoWidget over a pane's client area; the end of the media and errors are
// kept for the player's timer to take.
#include "modules/qt/qtmediaplugin.h"

#include <QAudioOutput>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QMediaPlayer>
#include <QPointer>
#include <QRect>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoSink>
#include <QVideoWidget>
#include <QWidget>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

namespace {

constexpr int OPENWAITMS = 5000;   // longest wait for a clip's first frame

// Keeps the video widget on the pane's client area when the pane is sized.
class VIDEOFIT final : public QObject {
 public:
  VIDEOFIT(uint32_t pane, QRect (*client)(uint32_t), QVideoWidget* video)
      : pane_(pane), client_(client), video_(video) {}
  void fit() {
    if (video_) video_->setGeometry(client_(pane_));
  }

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Resize) fit();
    return QObject::eventFilter(o, e);
  }

 private:
  uint32_t pane_;
  QRect (*client_)(uint32_t);
  QPointer<QVideoWidget> video_;
};

class QTMEDIA final : public MEDIABACKEND {
 public:
  QTMEDIA(QWidget* parent, uint32_t pane, QRect (*client)(uint32_t)) {
    player.setAudioOutput(&audio);
    if (parent) {
      video = new QVideoWidget(parent);   // the pane deletes it when it goes first
      video->setAspectRatioMode(Qt::IgnoreAspectRatio);   // the clip fills the pane
      fit = std::make_unique<VIDEOFIT>(pane, client, video);
      parent->installEventFilter(fit.get());
      fit->fit();
      video->show();
      player.setVideoOutput(video.data());
      QObject::connect(video->videoSink(), &QVideoSink::videoFrameChanged, [this](const QVideoFrame&) { shown = true; });
    }
    QObject::connect(&player, &QMediaPlayer::mediaStatusChanged, [this](QMediaPlayer::MediaStatus s) {
      if (s == QMediaPlayer::EndOfMedia) event = 1;
      if (s == QMediaPlayer::InvalidMedia) event = 2;
    });
    QObject::connect(&player, &QMediaPlayer::errorOccurred, [this](QMediaPlayer::Error, const QString&) { event = 2; });
  }
  ~QTMEDIA() override {
    player.stop();
    player.setVideoOutput(nullptr);
    delete video.data();   // also ends the filter's watch: the filter goes with this object
  }
  bool open(const std::string& path) override {
    event = 0;
    player.setSource(QUrl::fromLocalFile(QString::fromLocal8Bit(path.c_str())));
    if (video) {
      // A clip shows its first frame once opened. The video sink starts on this thread while
      // the clip is read: its events are taken here until the frame is there (a sink left
      // waiting gives up, and the clip would then never play to its end).
      player.pause();
      QElapsedTimer t;
      t.start();
      shown = false;
      while (t.elapsed() < OPENWAITMS && player.error() == QMediaPlayer::NoError && !shown && !ended())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return player.error() == QMediaPlayer::NoError;
  }
  bool ended() const {
    QMediaPlayer::MediaStatus s = player.mediaStatus();
    return s == QMediaPlayer::EndOfMedia || s == QMediaPlayer::InvalidMedia;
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

  QMediaPlayer player;
  QAudioOutput audio;
  QPointer<QVideoWidget> video;
  std::unique_ptr<VIDEOFIT> fit;
  int event = 0;
  bool shown = false;   // a frame of the clip reached the video widget
};

}  // namespace

extern "C" __attribute__((visibility("default"))) MEDIABACKEND* kstqtmedianew(QWidget* parent, uint32_t pane,
                                                                          QRect (*client)(uint32_t)) {
  return new QTMEDIA(parent, pane, client);
}

extern "C" __attribute__((visibility("default"))) QWidget* kstqtmediavideo(MEDIABACKEND* backend) {
  auto* q = dynamic_cast<QTMEDIA*>(backend);
  return q ? q->video.data() : nullptr;
}
