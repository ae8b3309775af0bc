CREATE TABLE agent_asks (
  organisation_id TEXT NOT NULL,
  ask_id TEXT NOT NULL,
  workspace_id TEXT NOT NULL,
  agent_id TEXT NOT NULL,
  status TEXT NOT NULL,
  created_at_ns INTEGER NOT NULL,
  body TEXT NOT NULL,
  PRIMARY KEY (organisation_id, ask_id)
);
CREATE INDEX agent_asks_by_agent ON agent_asks (organisation_id, workspace_id, agent_id, created_at_ns);

CREATE TABLE agent_asks_by_person (
  organisation_id TEXT NOT NULL,
  user_id TEXT NOT NULL,
  ask_id TEXT NOT NULL,
  PRIMARY KEY (organisation_id, user_id, ask_id)
);

CREATE TABLE agent_ask_mutes (
  organisation_id TEXT NOT NULL,
  user_id TEXT NOT NULL,
  workspace_id TEXT NOT NULL,
  agent_id TEXT NOT NULL,
  body TEXT NOT NULL,
  PRIMARY KEY (organisation_id, user_id, workspace_id, agent_id)
);

CREATE TABLE trigger_approvers (
  organisation_id TEXT NOT NULL,
  trigger_key TEXT NOT NULL,
  body TEXT NOT NULL,
  PRIMARY KEY (organisation_id, trigger_key)
);
