// H.264 through Cisco's OpenH264 (BSD licence), called directly: Debian's libavcodec is not built
// with it. OpenH264 writes the constrained baseline profile with no reordering, so each picture
// comes back at once as one access unit (Annex B) with its timestamps equal to its slot.
#include <wels/codec_api.h>

#include <cstring>
#include <stdexcept>
#include <vector>

#include "engine/core/log.h"
#include "engine/record/h264_encoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
}

namespace vantrel::media {

namespace {

// The Annex B bytes of every NAL unit in `info`, in order.
void appendBitstream(const SFrameBSInfo& info, std::vector<uint8_t>& out) {
  for (int l = 0; l < info.iLayerNum; ++l) {
    const SLayerBSInfo& layer = info.sLayerInfo[l];
    size_t bytes = 0;
    for (int n = 0; n < layer.iNalCount; ++n) bytes += static_cast<size_t>(layer.pNalLengthInByte[n]);
    out.insert(out.end(), layer.pBsBuf, layer.pBsBuf + bytes);
  }
}

class OpenH264Encoder final : public H264Encoder {
 public:
  explicit OpenH264Encoder(const H264EncoderSettings& s) : settings_(s) {
    if (WelsCreateSVCEncoder(&encoder_) != 0 || !encoder_)
      throw std::runtime_error("openh264: cannot create an encoder");
    try {
      open();
    } catch (...) {
      encoder_->Uninitialize();  // nothing to undo when it never initialised
      WelsDestroySVCEncoder(encoder_);
      throw;
    }
  }
  ~OpenH264Encoder() override {
    encoder_->Uninitialize();
    WelsDestroySVCEncoder(encoder_);
    av_packet_free(&packet_);
  }

  const std::string& name() const override { return name_; }
  AVPixelFormat pixelFormat() const override { return AV_PIX_FMT_YUV420P; }

  void fillParameters(AVCodecParameters& p) const override {
    p.codec_type = AVMEDIA_TYPE_VIDEO;
    p.codec_id = AV_CODEC_ID_H264;
    p.width = settings_.width;
    p.height = settings_.height;
    p.format = AV_PIX_FMT_YUV420P;
    p.bit_rate = settings_.bitrate;
    p.color_range = AVCOL_RANGE_MPEG;
    p.color_space = AVCOL_SPC_SMPTE170M;
    p.profile = profile_;
    p.level = level_;
    p.video_delay = 0;
    av_freep(&p.extradata);
    p.extradata_size = 0;
    if (settings_.globalHeader && !parameterSets_.empty()) {
      p.extradata = static_cast<uint8_t*>(av_mallocz(parameterSets_.size() + AV_INPUT_BUFFER_PADDING_SIZE));
      if (!p.extradata) throw std::runtime_error("out of memory");
      std::memcpy(p.extradata, parameterSets_.data(), parameterSets_.size());
      p.extradata_size = static_cast<int>(parameterSets_.size());
    }
  }

  Result encode(const AVFrame* picture, const PacketSink& sink) override {
    if (!picture) return {};  // nothing is held back
    if (picture->format != AV_PIX_FMT_YUV420P || picture->width != settings_.width ||
        picture->height != settings_.height)
      return {AVERROR(EINVAL), false};
    if (!packet_ && !(packet_ = av_packet_alloc())) return {AVERROR(ENOMEM), false};
    SSourcePicture src{};
    src.iColorFormat = videoFormatI420;
    src.iPicWidth = picture->width;
    src.iPicHeight = picture->height;
    for (int i = 0; i < 3; ++i) {
      src.iStride[i] = picture->linesize[i];
      src.pData[i] = picture->data[i];
    }
    // Milliseconds; the rate control works from the configured frame rate, not from these.
    src.uiTimeStamp = av_rescale_q(picture->pts, av_inv_q(settings_.frameRate), AVRational{1, 1000});
    SFrameBSInfo info{};
    if (encoder_->EncodeFrame(&src, &info) != cmResultSuccess) return {AVERROR_EXTERNAL, false};
    if (info.eFrameType == videoFrameTypeSkip || info.eFrameType == videoFrameTypeInvalid) {
      // Frame skipping is off; a skip would leave a slot without a picture.
      if (!skipNoted_) logLine("MP4 recorder: openh264 skipped a frame; the previous picture is held longer");
      skipNoted_ = true;
      return {};
    }
    bitstream_.clear();
    appendBitstream(info, bitstream_);
    if (bitstream_.empty()) return {};
    int rc = av_new_packet(packet_, static_cast<int>(bitstream_.size()));
    if (rc < 0) return {rc, false};
    std::memcpy(packet_->data, bitstream_.data(), bitstream_.size());
    packet_->pts = packet_->dts = picture->pts;
    packet_->duration = 1;
    if (info.eFrameType == videoFrameTypeIDR) packet_->flags |= AV_PKT_FLAG_KEY;
    rc = sink(*packet_);
    av_packet_unref(packet_);
    if (rc < 0) return {rc, true};
    return {};
  }

 private:
  void open() {
    const H264EncoderSettings& s = settings_;
    // Its own warnings would fill the console at every recording; failures come back as codes.
    int quiet = WELS_LOG_ERROR;
    encoder_->SetOption(ENCODER_OPTION_TRACE_LEVEL, &quiet);
    if (s.bitrate > INT32_MAX)
      throw std::runtime_error("openh264: bitrate " + std::to_string(s.bitrate) + " is too high");
    SEncParamExt p;
    encoder_->GetDefaultParams(&p);
    p.iUsageType = CAMERA_VIDEO_REAL_TIME;
    p.iPicWidth = s.width;
    p.iPicHeight = s.height;
    p.iTargetBitrate = static_cast<int>(s.bitrate);
    p.iMaxBitrate = UNSPECIFIED_BIT_RATE;
    p.iRCMode = RC_BITRATE_MODE;
    p.fMaxFrameRate = static_cast<float>(av_q2d(s.frameRate));
    p.iTemporalLayerNum = 1;
    p.iSpatialLayerNum = 1;
    // Every slot gets its picture, and keyframes come exactly at the interval (no extra ones at
    // scene changes), as with libx264.
    p.bEnableFrameSkip = false;
    p.bEnableSceneChangeDetect = false;
    p.uiIntraPeriod = static_cast<unsigned>(s.keyframeInterval);
    p.eSpsPpsIdStrategy = CONSTANT_ID;
    p.bPrefixNalAddingCtrl = false;
    // One thread: OpenH264 spreads a picture over threads only by slices, and its load balancing
    // between them varies from run to run; a single thread gives the same bytes every time.
    p.iMultipleThreadIdc = 1;
    p.bUseLoadBalancing = false;
    SSpatialLayerConfig& layer = p.sSpatialLayers[0];
    layer.iVideoWidth = s.width;
    layer.iVideoHeight = s.height;
    layer.fFrameRate = p.fMaxFrameRate;
    layer.iSpatialBitrate = p.iTargetBitrate;
    layer.iMaxSpatialBitrate = UNSPECIFIED_BIT_RATE;
    layer.sSliceArgument.uiSliceMode = SM_SINGLE_SLICE;
    // Limited range with the SD matrix, the colour the libavcodec path writes.
    layer.bVideoSignalTypePresent = true;
    layer.uiVideoFormat = VF_UNDEF;
    layer.bFullRange = false;
    layer.bColorDescriptionPresent = true;
    layer.uiColorPrimaries = CP_UNDEF;
    layer.uiTransferCharacteristics = TRC_UNDEF;
    layer.uiColorMatrix = CM_SMPTE170M;
    const int rc = encoder_->InitializeExt(&p);
    if (rc != cmResultSuccess)
      throw std::runtime_error("openh264 refused " + std::to_string(s.width) + "x" + std::to_string(s.height) + " at " +
                               std::to_string(s.bitrate) + " bit/s (error " + std::to_string(rc) + ")");
    int format = videoFormatI420;
    encoder_->SetOption(ENCODER_OPTION_DATAFORMAT, &format);

    SFrameBSInfo info{};
    if (encoder_->EncodeParameterSets(&info) != cmResultSuccess)
      throw std::runtime_error("openh264: cannot write the parameter sets");
    appendBitstream(info, parameterSets_);
    // profile_idc and level_idc follow the SPS's NAL header (after a 3- or 4-byte start code).
    for (size_t i = 0; i + 6 < parameterSets_.size(); ++i) {
      if (parameterSets_[i] == 0 && parameterSets_[i + 1] == 0 && parameterSets_[i + 2] == 1 &&
          (parameterSets_[i + 3] & 0x1f) == 7) {
        profile_ = parameterSets_[i + 4];
        if (parameterSets_[i + 5] & 0x40) profile_ |= FF_PROFILE_H264_CONSTRAINED;
        level_ = parameterSets_[i + 6];
        break;
      }
    }
  }

  H264EncoderSettings settings_;
  ISVCEncoder* encoder_ = nullptr;
  AVPacket* packet_ = nullptr;
  std::string name_ = "openh264";
  std::vector<uint8_t> parameterSets_;  // SPS and PPS, Annex B
  std::vector<uint8_t> bitstream_;
  int profile_ = FF_PROFILE_UNKNOWN;
  int level_ = FF_LEVEL_UNKNOWN;
  bool skipNoted_ = false;
};

}  // namespace

std::unique_ptr<H264Encoder> openOpenH264Encoder(const H264EncoderSettings& settings) {
  return std::make_unique<OpenH264Encoder>(settings);
}

}  // namespace vantrel::media
