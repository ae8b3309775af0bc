CREATE TABLE channels (
  organisation_id TEXT NOT NULL,
  workspace_id TEXT NOT NULL,
  channel_id TEXT NOT NULL,
  name_key TEXT NOT NULL,
  body TEXT NOT NULL,
  PRIMARY KEY (organisation_id, channel_id)
);
CREATE UNIQUE INDEX channel_names ON channels (organisation_id, workspace_id, name_key);

CREATE TABLE channel_members (
  organisation_id TEXT NOT NULL,
  workspace_id TEXT NOT NULL,
  channel_id TEXT NOT NULL,
  user_id TEXT NOT NULL,
  body TEXT NOT NULL,
  PRIMARY KEY (organisation_id, channel_id, user_id)
);
CREATE INDEX channel_memberships_by_user ON channel_members (organisation_id, workspace_id, user_id);

CREATE TABLE conversations_by_channel (
  organisation_id TEXT NOT NULL,
  channel_id TEXT NOT NULL,
  conversation_id TEXT NOT NULL,
  last_message_ns INTEGER NOT NULL,
  PRIMARY KEY (organisation_id, conversation_id)
);
CREATE INDEX conversations_by_channel_activity
  ON conversations_by_channel (organisation_id, channel_id, last_message_ns DESC, conversation_id DESC);

CREATE TABLE channel_triggers (
  organisation_id TEXT NOT NULL,
  trigger_key TEXT NOT NULL,
  channel_id TEXT,
  body TEXT NOT NULL,
  PRIMARY KEY (organisation_id, trigger_key)
);
CREATE INDEX channel_triggers_by_channel ON channel_triggers (organisation_id, channel_id);
