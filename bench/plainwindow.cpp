// The start-up benchmark's reference: a plain Qt program that shows one window with a line of
// text; its first paint says "first frame" on stderr. It runs until it is ended (SIGTERM).
#include <QApplication>
#include <QPainter>
#include <QWidget>
#include <cstdio>

namespace {

class WINDOW final : public QWidget {
 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    p.setPen(Qt::white);
    p.drawText(20, 40, QStringLiteral("KESTRA 你好"));
    if (told) return;
    told = true;
    std::fputs("first frame\n", stderr);
    std::fflush(stderr);
  }

 private:
  bool told = false;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  WINDOW w;
  w.resize(800, 600);
  w.show();
  return app.exec();
}
