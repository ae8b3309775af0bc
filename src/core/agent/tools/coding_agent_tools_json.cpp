// The compiled-in text of tools.json: the coding agent's own tools as it knows them.
// Kept as a raw string so the program never reads it from disk.
#include "core/agent/tools/coding_agent_tools.hpp"

namespace rux::tools {

namespace {
constexpr std::string_view kToolsJson = R"json({
  "Bash": {
    "description": "Runs a shell command in the working directory and returns what it printed on standard output and standard error, with its exit status. The shell keeps its working directory between calls but not its variables. Quote paths that contain spaces. Prefer the dedicated tools for reading, searching and editing files (Read, Grep, Glob, Edit, Write) over cat, grep, find, sed or echo redirections: they are faster and their results are easier to follow. Commands that run long are stopped after the timeout, two minutes unless another is given, at most ten minutes. Output longer than about thirty thousand characters is cut. A command started in the background keeps running while you go on; read its output later. Chain dependent commands with && and independent ones in separate calls. Never use interactive commands or commands that wait for input.",
    "input_schema": {
      "$schema": "https://json-schema.org/draft/2020-12/schema",
      "type": "object",
      "properties": {
        "command": {
          "type": "string",
          "description": "The command to run."
        },
        "timeout": {
          "type": "number",
          "description": "How long the command may run, in milliseconds (at most 600000)."
        },
        "description": {
          "type": "string",
          "description": "What the command does, in a few words, in the active voice."
        },
        "run_in_background": {
          "type": "boolean",
          "description": "true runs the command in the background; its output is read later."
        },
        "dangerouslyDisableSandbox": {
          "type": "boolean",
          "description": "true runs the command outside the sandbox. Only when the person asked for it."
        }
      },
      "required": [
        "command"
      ],
      "additionalProperties": false
    }
  },
  "Read": {
    "description": "Reads a file from the local file system. The path must be absolute. By default it reads up to 2000 lines from the start; offset and limit read a part of a long file. Lines are returned numbered from 1, like cat -n, and very long lines are cut. It reads images (shown to you as images), PDF files page by page (pages selects them) and notebooks with their cells and outputs. It reads files, not directories: list a directory with Bash. Reading a file that does not exist is an error; an empty file reads as a notice that it is empty. Read several files in one turn when they are all likely to help.",
    "input_schema": {
      "$schema": "https://json-schema.org/draft/2020-12/schema",
      "type": "object",
      "properties": {
        "file_path": {
          "type": "string",
          "description": "The absolute path of the file to read."
        },
        "offset": {
          "type": "integer",
          "minimum": 0,
          "maximum": 9007199254740991,
          "description": "The line to start at. Give it only for a file too long to read whole."
        },
        "limit": {
          "type": "integer",
          "exclusiveMinimum": 0,
          "maximum": 9007199254740991,
          "description": "How many lines to read. Give it only for a file too long to read whole."
        },
        "pages": {
          "type": "string",
          "description": "The pages of a PDF file to read, such as \"1-5\" or \"3\". Only for PDF files."
        },
        "allow_large": {
          "type": "boolean",
          "description": "true reads a file beyond the usual size limit."
        }
      },
      "required": [
        "file_path"
      ],
      "additionalProperties": false
    }
  },
  "Edit": {
    "description": "Replaces text in a file exactly. Read the file first in this conversation: an edit of a file not read is refused. old_string must match the file's text exactly, with its indentation as the file has it (not the line numbers Read shows), and it must appear once in the file unless replace_all is true; give more surrounding lines to make it unique. new_string must differ from old_string. Prefer editing existing files to writing new ones.",
    "input_schema": {
      "$schema": "https://json-schema.org/draft/2020-12/schema",
      "type": "object",
      "properties": {
        "file_path": {
          "type": "string",
          "description": "The absolute path of the file to change."
        },
        "old_string": {
          "type": "string",
          "description": "The text to replace."
        },
        "new_string": {
          "type": "string",
          "description": "The text to put in its place (different from old_string)."
        },
        "replace_all": {
          "type": "boolean",
          "default": false,
          "description": "true replaces every occurrence of old_string (false by default)."
        }
      },
      "required": [
        "file_path",
        "old_string",
        "new_string"
      ],
      "additionalProperties": false
    }
  },
  "Write": {
    "description": "Writes a file to the local file system, replacing a file that is already there. To replace an existing file, read it first in this conversation. Prefer editing existing files; write new files only when they are needed, and never write documentation files unless the person asked for them.",
    "input_schema": {
      "$schema": "https://json-schema.org/draft/2020-12/schema",
      "type": "object",
      "properties": {
        "file_path": {
          "type": "string",
          "description": "The absolute path of the file to write."
        },
        "content": {
          "type": "string",
          "description": "The whole content of the file."
        }
      },
      "required": [
        "file_path",
        "content"
      ],
      "additionalProperties": false
    }
  },
  "Glob": {
    "description": "Finds files by name with a glob pattern such as \"**/*.js\" or \"src/**/*.ts\", in a directory tree of any size. Returns the matching paths, the most recently changed first. Use it to find files by name; search inside files with Grep.",
    "input_schema": {
      "$schema": "https://json-schema.org/draft/2020-12/schema",
      "type": "object",
      "properties": {
        "pattern": {
          "type": "string",
          "description": "The glob pattern to match file paths against."
        },
        "path": {
          "type": "string",
          "description": "The directory to search; the working directory when left out. Leave it out rather than passing a placeholder."
        }
      },
      "required": [
        "pattern"
      ],
      "additionalProperties": false
    }
  },
  "Grep": {
    "description": "Searches the contents of files with regular expressions (ripgrep syntax: literal braces need escaping). Always search with this tool rather than running grep or rg in Bash. Filter the files with glob or type. output_mode chooses what comes back: the matching lines (content), the files that match (files_with_matches, the default) or the count of matches per file (count). Patterns match within one line unless multiline is true.",
    "input_schema": {
      "$schema": "https://json-schema.org/draft/2020-12/schema",
      "type": "object",
      "properties": {
        "pattern": {
          "type": "string",
          "description": "The regular expression to search for."
        },
        "path": {
          "type": "string",
          "description": "The file or directory to search; the working directory when left out."
        },
        "glob": {
          "type": "string",
          "description": "Only files whose paths match this glob, such as \"*.js\" or \"*.{ts,tsx}\"."
        },
        "output_mode": {
          "type": "string",
          "enum": [
            "content",
            "files_with_matches",
            "count"
          ],
          "description": "What to return: matching lines, matching files (the default) or counts per file."
        },
        "-B": {
          "type": "number",
          "description": "Lines to show before each match (content mode only)."
        },
        "-A": {
          "type": "number",
          "description": "Lines to show after each match (content mode only)."
        },
        "-C": {
          "type": "number",
          "description": "Lines to show before and after each match (content mode only)."
        },
        "context": {
          "type": "number",
          "description": "Lines to show before and after each match (content mode only); the same as -C."
        },
        "-n": {
          "type": "boolean",
          "description": "Show line numbers (content mode only); on by default."
        },
        "-i": {
          "type": "boolean",
          "description": "Match without regard to case."
        },
        "-o": {
          "type": "boolean",
          "description": "Show only the matching part of each line (content mode only)."
        },
        "type": {
          "type": "string",
          "description": "Only files of this type, such as js, py or rust; narrower and faster than glob."
        },
        "head_limit": {
          "type": "number",
          "description": "Return only the first this many lines, files or counts."
        },
        "offset": {
          "type": "number",
          "description": "Skip this many lines, files or counts before head_limit applies."
        },
        "multiline": {
          "type": "boolean",
          "description": "true lets . match line breaks and patterns span lines."
        }
      },
      "required": [
        "pattern"
      ],
      "additionalProperties": false
    }
  }
})json";
}  // namespace

std::string_view coding_agent_tools_text() { return kToolsJson; }

}  // namespace rux::tools
