// Every operator text of the verification cycle, UTF-8, in one place so they
// are found, reviewed and fitted to the screen together. A "%d" takes
// reset_time; a "%s" the holder's name.
#pragma once

namespace zq::app {

// Lost and returning devices (red prompts while a device is missing).
inline constexpr const char* kFaceCameraLostPrompt = "人脸摄像头已断开，请检查连接";
inline constexpr const char* kIrCameraLostPrompt = "红外摄像头已断开，请检查连接";
inline constexpr const char* kFaceCameraBack = "人脸摄像头已恢复";
inline constexpr const char* kIrCameraBack = "红外摄像头已恢复";
inline constexpr const char* kLostDuringComparison = "比对中人脸摄像头断开，本次比对作废，未记录";
inline constexpr const char* kReaderMissingPrompt = "未检测到身份证阅读器，请检查连接";
inline constexpr const char* kReaderBack = "身份证阅读器已连接";

// Prompts where a card cannot be compared.
inline constexpr const char* kCardPhotoFailedTip = "身份证照片解码失败，%d秒后复位";
inline constexpr const char* kCardPhotoFailedDetail = "身份证照片解码失败";
inline constexpr const char* kNoFaceModuleTip = "人脸模块不可用，%d秒后复位";
inline constexpr const char* kNoFaceModuleDetail = "人脸识别模块不可用，无法比对";
inline constexpr const char* kCompareNotStartedTip = "人脸比对未能启动，%d秒后复位";
inline constexpr const char* kCompareNotStartedDetail = "人脸比对未能启动";
inline constexpr const char* kLivePathTooLongTip = "保存路径过长，未比对，%d秒后复位";
inline constexpr const char* kLivePathTooLongDetail = "程序目录路径过长，无法保存现场照片，未比对";
// id_logs or the day folder cannot be made (read-only, a link planted there).
inline constexpr const char* kRecordFolderFailedTip = "记录目录无法写入，未比对，%d秒后复位";
inline constexpr const char* kRecordFolderFailedDetail = "记录目录 id_logs 无法写入，未比对";
// The card was read but its photo file could not be written to the working
// folder: said on screen instead of dropping the card silently.
inline constexpr const char* kCardFileNotWrittenTip = "无法在工作目录写入身份证照片，请检查目录权限，%d秒后复位";
inline constexpr const char* kCardFileNotWrittenDetail = "工作目录不可写，身份证照片无法保存，未比对";

// Validity dates.
inline constexpr const char* kExpiredDetail = "身份证过期";
inline constexpr const char* kExpiredTip = "[%s]身份证过期，%d秒后复位";
inline constexpr const char* kBadDatesDetail = "身份证有效期有误";
inline constexpr const char* kBadDatesTip = "[%s]身份证有效期有误，%d秒后复位";
inline constexpr const char* kNotYetValidDetail = "身份证尚未生效";
inline constexpr const char* kNotYetValidTip = "[%s]身份证尚未生效，%d秒后复位";

// Verdicts.
inline constexpr const char* kPassShown = "验证通过，";
inline constexpr const char* kFailShown = "验证失败，";
inline constexpr const char* kComparingFailShown = "(比对中)验证失败，";
inline constexpr const char* kPassTip = "[%s]验证成功，%d秒后复位";
inline constexpr const char* kPassSecond = "验证成功";
inline constexpr const char* kFailSecond = "验证失败";
inline constexpr const char* kCardPhotoLoadTip = "加载证件照片失败，%d秒后复位";
inline constexpr const char* kCardNoFaceTip = "证件照未获取到人脸，%d秒后复位";
inline constexpr const char* kCardFeaturesTip = "证件照获取人脸特征失败，%d秒后复位";
inline constexpr const char* kVideoNoFaceTip = "视频未检测到人脸，%d秒后复位";
inline constexpr const char* kVideoFeaturesTip = "视频人脸特征提取失败，%d秒后复位";
inline constexpr const char* kMismatchTip = "人脸比对未通过，%d秒后复位";
// A verdict whose record could not be stored (read-only or full id_logs):
// shown in red in place of the verdict prompt, never a silent pass.
inline constexpr const char* kRecordNotStoredTip = "验证记录保存失败，请检查存储空间和目录权限，%d秒后复位";
inline constexpr const char* kRecordNotStoredDetail = "（验证记录保存失败）";
inline constexpr const char* kRecordNotStoredNote = "验证记录保存失败";

// Prompts while comparing.
inline constexpr const char* kVideoNoFacePrompt = "未检测到人脸，请调整角度正对屏幕";
inline constexpr const char* kVideoFeaturesPrompt = "未提取到人脸特征，请保证视频清晰";
inline constexpr const char* kAdjustPrompt = "验证中,请调整姿势让视频清楚的拍到脸部";

// Similarity and liveness texts.
inline constexpr const char* kSimilarityFormat = "相似度[%d%%]";
inline constexpr const char* kCardPhotoLoadText = "加载证件照失败";
inline constexpr const char* kCardNoFaceText = "未检测到证件照人脸";
inline constexpr const char* kCardFeaturesText = "证件照人脸特征提取失败";
inline constexpr const char* kVideoNoFaceText = "视频未检测到人脸";
inline constexpr const char* kVideoFeaturesText = "视频人脸特征提取失败";
inline constexpr const char* kColourOffText = "，彩色活体：未开启";
inline constexpr const char* kColourScoreFormat = "，彩色活体分数%d分";
inline constexpr const char* kInfraredOffText = "，红外活体：未开启";
inline constexpr const char* kInfraredScoreFormat = "，红外活体分数%d分";

// Messages that wait for OK.
inline constexpr const char* kIrCameraFailedText = "打开红外镜头失败，请确认您的产品支持红外活体检测功能！";
inline constexpr const char* kReaderFailedText = "身份证阅读模块初始化失败！";
// The infrared checkbox could not be written to config.ini.
inline constexpr const char* kIrSettingNotSaved = "红外活体设置无法保存到 config.ini，仅本次运行有效";

// Face module states at start-up.
inline constexpr const char* kFaceModuleState0 = "人脸识别模块初始化失败，您安装的软件可能存在故障，请卸载后重装！";
inline constexpr const char* kFaceModuleStateM1 = "人脸识别模块初始化失败，请确认您的设备是否支持人证对比功能！";
inline constexpr const char* kFaceModuleStateM2 = "人脸特征库模块初始化失败，您安装的软件可能存在故障，请卸载后重装！";
inline constexpr const char* kFaceModuleStateM3 = "人脸特征库模块初始化失败，请确认您的设备是否支持人证对比功能！";
inline constexpr const char* kFaceModuleStateM4 =
    "活体检测模块初始化失败，请确认您的设备是否支持活体检测。已为您关闭活体检测功能！";
inline constexpr const char* kFaceModuleStateM5 =
    "活体检测模块初始化失败，您安装的软件可能存在故障，请卸载后重装。已为您关闭活体检测功能！";

}  // namespace zq::app
