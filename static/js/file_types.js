// The kind of file a group holds, told by the extension of its Actual. Both pages name the
// same kinds, in the same order.
import { fileName } from "./ui.js";

export const FILE_TYPES = [
  { key: "images", label: "Images" },
  { key: "videos", label: "Videos" },
  { key: "audio", label: "Audio" },
  { key: "documents", label: "Documents" },
  { key: "archives", label: "Archives" },
  { key: "other", label: "Other" },
];

const EXTENSIONS = {
  images: "jpg jpeg png gif bmp webp heic heif tif tiff svg ico psd raw cr2 cr3 nef arw dng orf rw2 avif",
  videos: "mp4 m4v mov avi mkv webm wmv flv mpg mpeg 3gp mts m2ts",
  audio: "mp3 m4a aac wav flac ogg oga opus aif aiff wma alac mid midi",
  documents: "pdf doc docx xls xlsx ppt pptx odt ods odp rtf txt md csv tsv pages numbers key epub json xml html htm",
  archives: "zip tar gz tgz bz2 xz 7z rar dmg iso pkg zst",
};

const TYPE_OF_EXTENSION = new Map(
  Object.entries(EXTENSIONS).flatMap(([type, list]) => list.split(" ").map((extension) => [extension, type])));

// "images" for "/a/IMG_1.JPG"; a name whose only dot is its first or last character has none.
export function fileTypeOfPath(path) {
  const name = fileName(path);
  const dot = name.lastIndexOf(".");
  if (dot <= 0 || dot === name.length - 1) return "other";
  return TYPE_OF_EXTENSION.get(name.slice(dot + 1).toLowerCase()) || "other";
}

export const fileTypeOfGroup = (group) => fileTypeOfPath(group.actual && group.actual.path);

// The type a server answer names by its label ("Images") or its key ("images").
export const fileTypeNamed = (name) =>
  FILE_TYPES.find((type) => type.label === name || type.key === name) || { key: name, label: name };
